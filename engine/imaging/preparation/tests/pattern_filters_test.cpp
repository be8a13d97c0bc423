/*
 * Checks the pattern filters on byte and float images, then the helpers that widen, mirror and
 * decimate rows. Fill loads a vector into an image, a filter changes the image in place, and
 * Values copies the pixels out for an exact comparison. Filters tested on both pixel types run
 * once on bytes and then, through ForEachKernel, on floats against the same expected numbers.
 * Since the filters overwrite their input, the float images are filled anew in each kernel pass.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/preparation/ImageRows.h"
#include "engine/imaging/preparation/PatternFilters.h"
#include "platform/Os.h"

namespace quarra {
namespace {

using Bytes = TImage<unsigned char, 2>;
using Floats = TImage<float, 2>;

// The copy is not bounded by the image, so v must hold no more than w * h values. A failed
// ASSERT_TRUE leaves only Fill, not the calling test.
template <typename T>
void Fill(TImage<T, 2>& img, int w, int h, const std::vector<T>& v) {
  ASSERT_TRUE(img.Allocate({w, h}, {1, 1}));
  std::copy(v.begin(), v.end(), img.GetData());
}
template <typename T>
std::vector<T> Values(const TImage<T, 2>& img) {
  // A pointer does not convert to a pixel value, so the braces choose the vector's iterator-range
  // constructor.
  return {img.GetData(), img.GetData() + img.GetElementCount()};
}

// Runs a check once with the scalar float kernels and, where the processor has AVX,
// once with the AVX kernels.
template <typename Fn>
void ForEachKernel(Fn&& fn) {
  os::OverrideCpuFeaturesForTesting(0);
  fn();
  // AVX instructions fault on a processor without them, so the override must not be forced there.
  if (__builtin_cpu_supports("avx")) {
    os::OverrideCpuFeaturesForTesting(1);
    fn();
  }
  os::OverrideCpuFeaturesForTesting(0);
}

TEST(PatternFilters, SuppressPairKeepsTheExcessOfFourOrMore) {
  // (a, b) -> (a', b'), eight pixels so the vector path is taken too.
  const std::vector<std::pair<int, int>> in{{10, 13}, {10, 14}, {14, 10}, {7, 7}, {0, 255}, {200, 3}, {5, 0}, {4, 0}};
  // Each side keeps its excess over the other if that is at least 4: (10, 13) differs by 3 and
  // clears both, (10, 14) leaves 4 in b, (200, 3) leaves 197 in a.
  const std::vector<std::pair<int, int>> out{{0, 0}, {0, 4}, {4, 0}, {0, 0}, {0, 255}, {197, 0}, {5, 0}, {4, 0}};
  std::vector<unsigned char> a8, b8;
  std::vector<float> af, bf;
  for (auto [a, b] : in) a8.push_back(a), b8.push_back(b), af.push_back(a), bf.push_back(b);
  Image2c a, b;
  Fill(a, 8, 1, a8);
  Fill(b, 8, 1, b8);
  SuppressPair(a, b, 1.0f);
  ForEachKernel([&] {
    Imagefloat_pool fa, fb;
    Fill(fa, 8, 1, af);
    Fill(fb, 8, 1, bf);
    // Both results must come from the original values: with a cleared first, (10, 14) would leave
    // 14 in b instead of 4.
    SuppressPair(fa, fb, 1.0f);
    for (std::size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(fa.GetData()[i], float(out[i].first)) << i;
      EXPECT_EQ(fb.GetData()[i], float(out[i].second)) << i;
    }
  });
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(a.GetData()[i], out[i].first) << i;
    EXPECT_EQ(b.GetData()[i], out[i].second) << i;
  }
}

TEST(PatternFilters, SubtractDilatedUsesTheWindowInsideAndOwnPixelOnBorder) {
  // b: one bright pixel inside and one on the border.
  //  0  0  0  0  0
  //  0  0  0  0  0
  //  0  0 50  0 40
  //  0  0  0  0  0
  const int w = 5, h = 4;
  std::vector<unsigned char> b8(w * h, 0), a8(w * h, 100);
  b8[2 * w + 2] = 50;
  b8[2 * w + 4] = 40;
  a8[0] = 2;  // 2 - 0 is below 3: becomes 0
  std::vector<unsigned char> expected(w * h, 100);
  // Row 3 also touches the 50, but as the last row it is border and stays at 100. Column 3 sees
  // both bright pixels and loses only the larger: 100 - 50.
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) expected[r * w + c] = 50;  // interior pixels of the window of (2, 2)
  expected[2 * w + 4] = 60;  // border: its own pixel of b, not the 50 next to it
  expected[0] = 0;
  Image2c a, b;
  Fill(a, w, h, a8);
  Fill(b, w, h, b8);
  SubtractDilated(a, b, 1.0f);
  EXPECT_EQ(Values(a), expected);
  ForEachKernel([&] {
    Imagefloat_pool fa, fb;
    Fill(fa, w, h, std::vector<float>(a8.begin(), a8.end()));
    Fill(fb, w, h, std::vector<float>(b8.begin(), b8.end()));
    SubtractDilated(fa, fb, 1.0f);
    EXPECT_EQ(Values(fa), std::vector<float>(expected.begin(), expected.end()));
  });
}

TEST(PatternFilters, RemoveSpecksDropsThinLinesAndKeepsBlocks) {
  const int w = 24, h = 10;
  std::vector<unsigned char> img(w * h, 0);
  for (int r = 1; r < 9; ++r) img[r * w + 3] = img[r * w + 4] = 200;  // 2-pixel-wide line
  for (int r = 3; r < 6; ++r)
    for (int c = 12; c < 15; ++c) img[r * w + c] = 3;  // 3 by 3 block of 3
  img[8 * w + 20] = 255;                               // a speck
  std::vector<unsigned char> expected(w * h, 0);
  // A 3 by 3 minimum followed by a 3 by 3 maximum gives this result: no full window fits in a line
  // two wide, while the block holds one, centred on row 4, column 13, which restores all nine
  // pixels. Brightness does not decide, as 200 and 255 go and 3 stays.
  for (int r = 3; r < 6; ++r)
    for (int c = 12; c < 15; ++c) expected[r * w + c] = 3;
  Image2c a;
  Fill(a, w, h, img);
  RemoveSpecks(a);
  EXPECT_EQ(Values(a), expected);
  ForEachKernel([&] {
    Imagefloat_pool f;
    Fill(f, w, h, std::vector<float>(img.begin(), img.end()));
    RemoveSpecks(f);
    EXPECT_EQ(Values(f), std::vector<float>(expected.begin(), expected.end()));
  });
}

// Scratch sized by a small first image must grow for a larger one: compared with a
// direct evaluation of the window on random images.
TEST(PatternFilters, ScratchGrowsToTheImage) {
  std::mt19937 rng(7);
  // The sizes must go up, or the scratch would not have to grow. No width is a multiple of 8, so
  // rows taken eight floats at a time leave a tail.
  for (auto [w, h] : {std::pair{9, 5}, std::pair{61, 43}, std::pair{130, 70}}) {
    std::vector<unsigned char> a8(w * h), b8(w * h);
    for (auto& v : a8) v = rng() % 256;
    // With b at most 127, a pixel of 130 or more in a always keeps at least 3, so not everything
    // falls to 0.
    for (auto& v : b8) v = rng() % 128;
    std::vector<unsigned char> expected(w * h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // Starting from the pixel's own value covers the border, where the window would reach
        // outside the image.
        int d = b8[r * w + c];
        if (r > 0 && r < h - 1 && c > 0 && c < w - 1)
          for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) d = std::max<int>(d, b8[(r + dr) * w + c + dc]);
        // Signed arithmetic lets a negative difference, such as 100 - 120, become 0 instead of
        // wrapping.
        const int t = a8[r * w + c] - d;
        expected[r * w + c] = t >= 3 ? t : 0;
      }
    Image2c a, b;
    Fill(a, w, h, a8);
    Fill(b, w, h, b8);
    SubtractDilated(a, b, 1.0f);
    EXPECT_EQ(Values(a), expected) << w << " x " << h;
    ForEachKernel([&] {
      Imagefloat_pool fa, fb;
      Fill(fa, w, h, std::vector<float>(a8.begin(), a8.end()));
      Fill(fb, w, h, std::vector<float>(b8.begin(), b8.end()));
      SubtractDilated(fa, fb, 1.0f);
      EXPECT_EQ(Values(fa), std::vector<float>(expected.begin(), expected.end())) << w << " x " << h;
    });
  }
}

TEST(PatternFilters, MismatchedSizesAreRefused) {
  testing::LogCapture log;
  Image2c a, b;
  Fill(a, 4, 4, std::vector<unsigned char>(16, 50));
  Fill(b, 4, 3, std::vector<unsigned char>(12, 10));
  SuppressPair(a, b, 1.0f);
  SubtractDilated(a, b, 1.0f);
  AddSaturated(a, b);
  // Had a call gone ahead, 50 against 10 would have become 40 by subtraction or 60 by addition.
  EXPECT_EQ(Values(a), std::vector<unsigned char>(16, 50));
  EXPECT_EQ(Values(b), std::vector<unsigned char>(12, 10));
  EXPECT_EQ(log.Count("images of 4 x 4 and 4 x 3"), 3);
}

TEST(PatternFilters, AddSaturatedToFloatAndSquareRoot) {
  Image2c a, b;
  Fill(a, 9, 1, std::vector<unsigned char>{200, 1, 0, 255, 7, 8, 9, 10, 128});
  Fill(b, 9, 1, std::vector<unsigned char>{100, 2, 0, 255, 1, 1, 1, 1, 127});
  AddSaturated(a, b);
  // 200 + 100 is clamped to 255, while 128 + 127 just reaches it. The ninth pixel lies past one
  // vector of eight floats.
  EXPECT_EQ(Values(a), (std::vector<unsigned char>{255, 3, 0, 255, 8, 9, 10, 11, 255}));
  ForEachKernel([&] {
    Imagefloat_pool fa, fb;
    Fill(fa, 9, 1, std::vector<float>{200, 1, 0, 255, 7, 8, 9, 10, 128});
    Fill(fb, 9, 1, std::vector<float>{100, 2, 0, 255, 1, 1, 1, 1, 127});
    AddSaturated(fa, fb);
    EXPECT_EQ(Values(fa), (std::vector<float>{255, 3, 0, 255, 8, 9, 10, 11, 255}));
  });

  Image2c bytes;
  ASSERT_TRUE(bytes.Allocate({3, 2}, {0.5f, 2.0f}));
  for (int i = 0; i < 6; ++i) bytes.GetData()[i] = std::uint8_t(250 + i);
  Imagefloat_pool floats;
  ToFloat(bytes, floats);
  EXPECT_EQ(floats.GetDims(), bytes.GetDims());
  EXPECT_EQ(floats.GetSpacing(), bytes.GetSpacing());
  EXPECT_EQ(Values(floats), (std::vector<float>{250, 251, 252, 253, 254, 255}));

  // Entry i is the square root of 255 * i, rounded to six digits. The comparisons are exact, so
  // entries filled from std::sqrt without that rounding would fail.
  const auto& table = SquareRootTable();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[1], 15.9687f);
  EXPECT_EQ(table[100], 159.687f);
  EXPECT_EQ(table[255], 255.0f);
  Imagefloat_pool m;
  // The fraction is dropped to get the index, so 100.9 reads entry 100 and 255.99 entry 255.
  // Values below 0 give 0, and so do those from 256 up, which are not clamped to 255.
  Fill(m, 6, 1, std::vector<float>{100.9f, -1.0f, -0.5f, 255.99f, 256.0f, 1e30f});
  MapSquareRoot(m);
  EXPECT_EQ(Values(m), (std::vector<float>{159.687f, 0.0f, 0.0f, 255.0f, 0.0f, 0.0f}));
}

TEST(ImageRows, WidenMirrorDecimate) {
  // A single pixel has no right neighbour and is doubled. Averaging across the row end would show
  // as 104 between 9 and 200.
  Image2c one, wide;
  Fill(one, 1, 2, std::vector<unsigned char>{9, 200});
  WidenImage(one, wide);
  EXPECT_EQ(wide.GetDim(0), 2);
  EXPECT_EQ(Values(wide), (std::vector<unsigned char>{9, 9, 200, 200}));

  ImageRgb rgb, wideRgb;
  Fill(rgb, 3, 1, std::vector<Rgb>{{10, 0, 255}, {21, 255, 255}, {255, 1, 0}});
  WidenImage(rgb, wideRgb);
  const auto w = Values(wideRgb);
  ASSERT_EQ(w.size(), 6u);
  // Even columns copy a source pixel and odd ones hold its mean with the next, rounded down: (10 +
  // 21) / 2 = 15. The last pixel is repeated.
  const int expected[6][3] = {{10, 0, 255}, {15, 127, 255}, {21, 255, 255}, {138, 128, 127}, {255, 1, 0}, {255, 1, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(w[i].r, expected[i][0]) << i;
    EXPECT_EQ(w[i].g, expected[i][1]) << i;
    EXPECT_EQ(w[i].b, expected[i][2]) << i;
  }

  // One row at a time, as is and mirrored; a single pixel fills both.
  for (bool mirrored : {false, true}) {
    Rgb row[6];
    WidenRow(rgb.GetData(), 3, row, mirrored);
    for (int i = 0; i < 6; ++i) {
      // Mirroring reverses the widened row. Widening a reversed source would instead repeat the 10
      // at the end, not the 255 at the start.
      const int* e = expected[mirrored ? 5 - i : i];
      EXPECT_EQ(row[i].r, e[0]) << mirrored << i;
      EXPECT_EQ(row[i].g, e[1]) << mirrored << i;
      EXPECT_EQ(row[i].b, e[2]) << mirrored << i;
    }
    // The pixel after this one exists in memory but lies beyond the given width, so it must not be
    // averaged in: 21, not 138.
    WidenRow(rgb.GetData() + 1, 1, row, mirrored);
    EXPECT_EQ(row[0].r, 21);
    EXPECT_EQ(row[1].r, 21);
  }

  Image2c m;
  Fill(m, 5, 2, std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  MirrorRows(m);
  EXPECT_EQ(Values(m), (std::vector<unsigned char>{5, 4, 3, 2, 1, 10, 9, 8, 7, 6}));

  Imagefloat_pool src, dst;
  ASSERT_TRUE(src.Allocate({2, 7}, {1.0f, 0.5f}));
  for (int i = 0; i < 14; ++i) src.GetData()[i] = float(i);
  // Seven rows by 3 give two, rows 0 and 3; row 6 starts an incomplete group and is dropped. The
  // row spacing grows to 3 * 0.5.
  DecimateRows(src, 3, dst);
  EXPECT_EQ(dst.GetDim(0), 2);
  EXPECT_EQ(dst.GetDim(1), 2);
  EXPECT_EQ(dst.GetSpacing()[1], 1.5f);
  EXPECT_EQ(Values(dst), (std::vector<float>{0, 1, 6, 7}));
  testing::LogCapture log;
  // A step of 0 is logged and leaves dst as the previous call made it.
  DecimateRows(src, 0, dst);
  EXPECT_EQ(log.Count("DecimateRows"), 1);
  EXPECT_EQ(dst.GetDim(1), 2);
}

}  // namespace
}  // namespace quarra
