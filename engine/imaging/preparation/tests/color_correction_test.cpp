/*
 * Checks the colour correction from its log table up to whole buffers, mostly against values
 * worked out by hand or by the two formula helpers below. Analysis yields the reach, the key and
 * the luminance map; the correction then rewrites the pixels in place, and one overload also hands
 * each finished row to a callback. The larger comparison takes a scalar, single-threaded run as
 * its reference and changes process-wide CPU and thread settings, which it puts back at its end.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/preparation/ColorCorrection.h"
#include "platform/Os.h"

namespace quarra {
namespace {

void Uniform(ImageRgb& img, int w, int h, Rgb v) {
  // The helper returns void because ASSERT_TRUE leaves the function it stands in with a plain
  // return; the calling test itself carries on.
  ASSERT_TRUE(img.Allocate({w, h}, {1, 1}));
  std::fill(img.GetData(), img.GetData() + std::size_t(w) * h, v);
}

float Luminance(Rgb p) { return (0.299f * p.r + 0.587f * p.g + 0.114f * p.b) / 255.0f; }
// Cubic in the brightest block's mean d. At d = 0 only the constant 0.155559 is left; at d = 1 the
// sum is about 1.1238, so this helper does not limit its result to 1.
float Reach(float d) { return 0.155559f + 0.196927f * d + 1.797457f * d * d - 1.026152f * d * d * d; }

TEST(ColorCorrection, LogTable) {
  const auto& t = ColorCorrection::LogTable();
  // Entry i holds the base-2 logarithm of i / 1000, so entry 500 is -1. Entry 0 has no finite
  // logarithm and shares the value of entry 1, log2(0.001).
  EXPECT_EQ(t[0], -9.96578);
  EXPECT_EQ(t[1], -9.96578);
  EXPECT_EQ(t[500], -1.0);
  EXPECT_EQ(t[1000], 0.0);
  EXPECT_EQ(t[2000], 1.0);
  // Inputs outside the table take its end values: 5.0 gives the 1.0 of entry 2000, not log2(5),
  // and a negative input gives entry 0. 0.0019 scales to 1.9 and must be truncated to entry 1,
  // since rounding would pick entry 2.
  EXPECT_EQ(ColorCorrection::LookupLog(5.0f), 1.0);
  EXPECT_EQ(ColorCorrection::LookupLog(-0.5f), t[0]);
  EXPECT_EQ(ColorCorrection::LookupLog(0.0019f), t[1]);
}

TEST(ColorCorrection, BlackStaysBlackAndWhiteReachesOne) {
  ImageRgb black;
  Uniform(black, 272, 240, {0, 0, 0});
  ColorCorrection cc;
  cc.Apply(black);
  EXPECT_FLOAT_EQ(cc.Reach(), 0.155559f);
  // Every pixel has the table's floor as its logarithm, and 2 to the power -9.96578 is about
  // 0.001.
  EXPECT_NEAR(cc.Key(), 0.001f, 1e-8f);
  for (std::size_t i = 0; i < black.GetElementCount(); ++i) {
    ASSERT_EQ(cc.Gain().GetData()[i], 0.0f);
    ASSERT_EQ(black.GetData()[i].r | black.GetData()[i].g | black.GetData()[i].b, 0);
  }

  ImageRgb white;
  Uniform(white, 64, 48, {255, 255, 255});
  ColorCorrection cw;
  ASSERT_TRUE(cw.Analyze(white));
  // The cubic gives about 1.1238 for a mean of 1, so exactly 1 shows that the reach is capped.
  EXPECT_EQ(cw.Reach(), 1.0f);
  cw.Apply(white);
  EXPECT_EQ(white.GetData()[100].r, 255);  // limited, never wrapped
}

// 272 by 240 has blocks of 60 rows by 68 columns: block 0 lit exactly gives the mean of
// the lit value; pixels beyond the whole blocks of a 7 by 7 image do not count.
TEST(ColorCorrection, BlocksOfAQuarterOfEachSide) {
  const Rgb grey{128, 128, 128};
  ImageRgb img;
  Uniform(img, 272, 240, {0, 0, 0});
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 68; ++c) img.GetData()[r * 272 + c] = grey;
  ColorCorrection cc;
  ASSERT_TRUE(cc.Analyze(img));
  // One lit block of sixteen sets the reach: its mean of 0.502 gives about 0.578, whereas the mean
  // of the whole image, 0.031, would give about 0.163.
  EXPECT_NEAR(cc.Reach(), Reach(Luminance(grey)), 1e-6f);
  EXPECT_EQ(cc.Luminance().GetDim(0), 272);
  EXPECT_EQ(cc.Luminance().GetData()[0], Luminance(grey));

  ImageRgb odd;
  Uniform(odd, 7, 7, {0, 0, 0});
  // Seven over four truncates to blocks of one pixel, so the sixteen blocks cover rows and columns
  // 0 to 3. Row 4 and column 6, 13 pixels in all, lie outside them.
  for (int i = 0; i < 7; ++i) odd.GetData()[4 * 7 + i] = odd.GetData()[i * 7 + 6] = {255, 255, 255};
  ASSERT_TRUE(cc.Analyze(odd));
  EXPECT_FLOAT_EQ(cc.Reach(), 0.155559f);
  EXPECT_GT(cc.Key(), 0.0011f);  // the left-out pixels still count in the key
}

TEST(ColorCorrection, BrightensDarkImagesAndKeepsOrder) {
  ImageRgb img;
  ASSERT_TRUE(img.Allocate({64, 64}, {1, 1}));
  for (int i = 0; i < 64 * 64; ++i) {
    const auto v = std::uint8_t(i % 64);
    img.GetData()[i] = {v, std::uint8_t(v / 2), std::uint8_t(v / 4)};
  }
  ColorCorrection cc;
  cc.Apply(img);
  int previous = -1;
  // Only the first row is checked, as all rows hold the same ramp. Pixel 0 is left out because
  // black stays black and could not pass the strict comparison.
  for (int i = 1; i < 64; ++i) {
    const Rgb p = img.GetData()[i];
    EXPECT_GT(p.r, i) << i;  // brighter
    EXPECT_GE(p.r, previous) << i;
    EXPECT_GE(p.r, p.g);  // hue order kept
    EXPECT_GE(p.g, p.b);
    previous = p.r;
  }
}

// Rows are corrected in parallel and handed over one by one: each row comes once, as
// the in-place correction leaves it, and neither depends on the thread count or on
// the kernels (scalar, AVX2 on a width of whole vectors and on one with a tail); an
// image that cannot be corrected is handed over as it is.
TEST(ColorCorrection, RowsHandedOverOnceAsCorrected) {
  // 272 is a multiple of eight and 37 leaves a tail of five; 3 by 9 is refused, and 4 by 4 is the
  // smallest size that is corrected.
  const int sizes[][2] = {{272, 240}, {37, 29}, {3, 9}, {4, 4}};
  const int team = omp_get_max_threads();
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::mt19937 rng(w + h);
    std::vector<Rgb> frame(std::size_t(w) * h);
    for (auto& p : frame) p = {std::uint8_t(rng() % 160), std::uint8_t(rng() % 90), std::uint8_t(rng() % 256)};
    for (std::size_t i = 0; i < frame.size(); i += 7) frame[i] = {0, 0, 0};  // no gain
    ImageRgb reference;
    ASSERT_TRUE(reference.Allocate({w, h}, {1, 1}));
    std::copy(frame.begin(), frame.end(), reference.GetData());
    omp_set_num_threads(1);
    os::OverrideCpuFeaturesForTesting(0);
    ColorCorrection scalar;
    scalar.Apply(reference);
    const bool refused = w < 4 || h < 4;
    // Without this check, a correction that did nothing would pass all the comparisons below.
    if (!refused) {
      EXPECT_NE(std::memcmp(reference.GetData(), frame.data(), frame.size() * sizeof(Rgb)), 0);
    }
    for (const int cpu : {0, 3}) {
      for (const int threads : {1, 8}) {
        // Runs with feature bits set are skipped on a processor without AVX2, which could not
        // execute those kernels.
        if (cpu != 0 && !__builtin_cpu_supports("avx2")) continue;
        SCOPED_TRACE("cpu bits " + std::to_string(cpu) + ", threads " + std::to_string(threads));
        os::OverrideCpuFeaturesForTesting(cpu);
        omp_set_num_threads(threads);
        ImageRgb image;
        ASSERT_TRUE(image.Allocate({w, h}, {1, 1}));
        std::copy(frame.begin(), frame.end(), image.GetData());
        std::vector<Rgb> handed(frame.size());
        // Atomic counters, so that a row handed over twice is counted correctly whichever threads
        // make the calls.
        std::vector<std::atomic<int>> calls(h);
        ColorCorrection cc;
        cc.Apply(image, [&](int r, const Rgb* row) {
          calls[r].fetch_add(1);
          std::copy(row, row + w, handed.begin() + std::ptrdiff_t(r) * w);
        });
        for (int r = 0; r < h; ++r) ASSERT_EQ(calls[r].load(), 1) << r;
        EXPECT_EQ(std::memcmp(image.GetData(), reference.GetData(), frame.size() * sizeof(Rgb)), 0);
        EXPECT_EQ(std::memcmp(handed.data(), reference.GetData(), frame.size() * sizeof(Rgb)), 0);
        if (!refused) {
          // The maps are compared byte by byte, so the kernels must agree with the scalar code to
          // the last bit; a tolerance would hide a different order of float operations.
          EXPECT_EQ(std::memcmp(cc.Luminance().GetData(), scalar.Luminance().GetData(), frame.size() * sizeof(float)),
                    0);
          EXPECT_EQ(std::memcmp(cc.Gain().GetData(), scalar.Gain().GetData(), frame.size() * sizeof(float)), 0);
        }
      }
    }
  }
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
  omp_set_num_threads(team);
}

TEST(ColorCorrection, TinyImagesAreLeftUnchanged) {
  testing::LogCapture log;
  ImageRgb img;
  Uniform(img, 3, 9, {50, 60, 70});
  ColorCorrection cc;
  EXPECT_FALSE(cc.Analyze(img));
  cc.Apply(img);
  EXPECT_EQ(img.GetData()[5].g, 60);
  // A quarter of a width of 3 is 0. Analyze and Apply each report this once, hence two lines.
  EXPECT_EQ(log.Count("no whole block"), 2);
}

TEST(ColorCorrection, CorrectBufferThreeAndFourBytes) {
  const int w = 40, h = 24;
  std::mt19937 rng(3);
  std::vector<unsigned char> three(w * h * 3);
  for (auto& v : three) v = rng() % 90;
  std::vector<unsigned char> four(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    std::memcpy(&four[4 * i], &three[3 * i], 3);
    // The fourth byte carries the pixel index modulo 256, so a changed or shifted byte shows up
    // below.
    four[4 * i + 3] = std::uint8_t(i);
  }
  ImageRgb ref;
  ASSERT_TRUE(ref.Allocate({w, h}, {1, 1}));
  std::memcpy(ref.GetData(), three.data(), three.size());
  ColorCorrection().Apply(ref);

  ASSERT_TRUE(ColorCorrection::CorrectBuffer(three.data(), w, h, 3));
  ASSERT_TRUE(ColorCorrection::CorrectBuffer(four.data(), w, h, 4));
  EXPECT_EQ(std::memcmp(three.data(), ref.GetData(), three.size()), 0);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(std::memcmp(&four[4 * i], &three[3 * i], 3), 0) << i;
    ASSERT_EQ(four[4 * i + 3], std::uint8_t(i)) << i;
  }

  testing::LogCapture log;
  const auto before = three;
  EXPECT_FALSE(ColorCorrection::CorrectBuffer(three.data(), w, h, 2));
  EXPECT_FALSE(ColorCorrection::CorrectBuffer(three.data(), 0, h, 3));
  EXPECT_FALSE(ColorCorrection::CorrectBuffer(three.data(), w, -1, 3));
  // The buffer holds only 2880 bytes, so this size has to be refused before any pixel is read. Its
  // byte count, 4.8 billion, does not fit in 32 bits either.
  EXPECT_FALSE(ColorCorrection::CorrectBuffer(three.data(), 40000, 40000, 3));
  EXPECT_FALSE(ColorCorrection::CorrectBuffer(nullptr, w, h, 3));
  EXPECT_EQ(three, before);
  EXPECT_EQ(log.Count("unusable size"), 3);
}

}  // namespace
}  // namespace quarra
