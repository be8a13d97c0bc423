#include "engine/imaging/enhancement/ContrastParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/memory/TImage.h"

namespace quarra {
namespace {

void Flat(TImage<float, 2>& image, int width, int height, float value) {
  image.Allocate({width, height}, {1.0f, 1.0f});
  std::fill_n(image.GetData(), image.GetElementCount(), value);
}

TEST(ComputeGlobalContrast, Table) {
  struct Case {
    const char* name;
    int width, height;
    float value, smooth;
    float range, contrast;
  };
  const Case cases[] = {
      // 100 samples of 100: the 5 % and 95 % points are both in bin 100.
      {"all 100", 50, 10, 100.0f, 0.4f, 1.0f, 0.32f},
      // 19 samples: the 5 % count truncates to 0, so low stays 0.
      {"too few samples", 19, 5, 100.0f, 0.4f, 101.0f, 2.0f * 101.0f * 101.0f * 0.16f},
      // Nothing is counted at 255: the full range.
      {"all 255", 50, 10, 255.0f, 0.3f, 255.0f, 2.0f * (255.0f * 0.3f) * (255.0f * 0.3f)},
      {"all NaN", 50, 10, std::numeric_limits<float>::quiet_NaN(), 0.3f, 255.0f,
       2.0f * (255.0f * 0.3f) * (255.0f * 0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImage<float, 2> image;
    Flat(image, c.width, c.height, c.value);
    float contrast = -1.0f;
    EXPECT_FLOAT_EQ(ComputeGlobalContrast(image, 5, c.smooth, contrast), c.range);
    EXPECT_FLOAT_EQ(contrast, c.contrast);
  }
}

TEST(ComputeGlobalContrast, RampSpansFivePercentToNinetyFivePercent) {
  // Values 0..199, each once: low at bin 9, high at bin 190.
  TImage<float, 2> image;
  image.Allocate({200, 1}, {1.0f, 1.0f});
  for (int i = 0; i < 200; ++i) image.GetData()[i] = static_cast<float>(i) + 0.5f;
  float contrast = 0.0f;
  EXPECT_FLOAT_EQ(ComputeGlobalContrast(image, 1, 0.5f, contrast), 181.0f);
  EXPECT_FLOAT_EQ(contrast, 2.0f * 90.5f * 90.5f);
}

TEST(ComputeBlockContrast, FlatImageTakesTheRangeLimit) {
  TImage<float, 2> source;
  Flat(source, 40, 12, 100.0f);
  TImage<float, 2> out;
  out.Allocate({20, 12}, {1.0f, 1.0f});
  ASSERT_TRUE(ComputeBlockContrast(source, out, 7, 0.3f, 30));
  for (std::size_t q = 0; q < out.GetElementCount(); ++q) ASSERT_FLOAT_EQ(out.GetData()[q], 162.0f) << q;

  // An output of another width, or a negative half window, is refused.
  out.Allocate({21, 12}, {1.0f, 1.0f});
  EXPECT_FALSE(ComputeBlockContrast(source, out, 7, 0.3f, 30));
  out.Allocate({20, 12}, {1.0f, 1.0f});
  EXPECT_FALSE(ComputeBlockContrast(source, out, -1, 0.3f, 30));
}

// A brute-force histogram over each window, with the window rules written out.
float WindowContrast(const TImage<float, 2>& src, int i, int k, int T, float s, int L) {
  const int W = src.GetDim(0), H = src.GetDim(1), Wo = W / 2, j = 2 * k;
  int bins[255] = {};
  const int r0 = std::max(i - T, 0), r1 = std::min(i + T, H - 1);
  const int c0 = std::max(j - T, 0), c1 = std::min(j + T, 2 * Wo - 1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const float v = src.GetData()[r * W + c];
      if (v > -1.0f && v < 255.0f) ++bins[static_cast<int>(v)];
    }
  const int n = static_cast<int>(static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1)) * 0.05f);
  int low = 0, high = 255;
  for (int m = 0, left = n; m < 255; ++m)
    if ((left -= bins[m]) <= 0) {
      low = m;
      break;
    }
  for (int m = 254, left = n; m >= 0; --m)
    if ((left -= bins[m]) <= 0) {
      high = m + 1;
      break;
    }
  const float range = static_cast<float>(std::max(high - low, L)) * s;
  return 2.0f * range * range;
}

TEST(ComputeBlockContrast, SlidingHistogramMatchesEveryWindow) {
  // Odd source width: the last column is outside every window.
  TImage<float, 2> source;
  source.Allocate({37, 15}, {1.0f, 1.0f});
  for (int q = 0; q < 37 * 15; ++q) source.GetData()[q] = static_cast<float>((q * 7919) % 300) - 20.0f;
  for (int T : {0, 3, 7, 40}) {
    SCOPED_TRACE(T);
    TImage<float, 2> out;
    out.Allocate({18, 15}, {1.0f, 1.0f});
    ASSERT_TRUE(ComputeBlockContrast(source, out, T, 0.25f, 4));
    for (int i = 0; i < 15; ++i)
      for (int k = 0; k < 18; ++k)
        ASSERT_FLOAT_EQ(out.GetData()[i * 18 + k], WindowContrast(source, i, k, T, 0.25f, 4)) << i << "," << k;
  }
}

TEST(ComputeBlockContrast, CornerWindowShrinks) {
  // One dark pixel in the corner: in the 8 x 8 corner window n = 3, so one dark
  // pixel does not move low; 4 dark pixels of a 2 x 2 block do.
  for (int dark : {1, 4}) {
    TImage<float, 2> source;
    Flat(source, 40, 20, 100.0f);
    for (int q = 0; q < dark; ++q) source.GetData()[(q / 2) * 40 + q % 2] = 10.0f;
    TImage<float, 2> out;
    out.Allocate({20, 20}, {1.0f, 1.0f});
    ASSERT_TRUE(ComputeBlockContrast(source, out, 7, 1.0f, 0));
    const float range = dark == 1 ? 1.0f : 91.0f;
    EXPECT_FLOAT_EQ(out.GetData()[0], 2.0f * range * range) << dark;
  }
}

}  // namespace
}  // namespace quarra
