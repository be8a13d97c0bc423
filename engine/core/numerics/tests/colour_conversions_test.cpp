/*
 * Checks the conversions of byte colours to hue, saturation and value, and to YUV and back,
 * against a table of known colours and a round trip through one ColourTriple. The last part hands
 * YuvToRgb triples that no byte colour produces and expects channels beyond the byte range to be
 * clamped.
 */
#include <gtest/gtest.h>

#include "engine/core/numerics/ColourConversions.h"

namespace {

using quarra::ColourTriple;

TEST(ColourConversions, HueSaturationValue) {
  struct Case {
    uint8_t r, g, b;
    float h, s, v;
  } cases[] = {
      {255, 0, 0, 0, 1, 1},     {0, 255, 0, 120, 1, 1},       {0, 0, 255, 240, 1, 1},
      {255, 0, 255, 300, 1, 1}, {255, 0, 128, 329.88f, 1, 1}, {0, 0, 0, 0, 0, 0},
      {128, 128, 128, 0, 0, 128 / 255.0f}, {255, 255, 255, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ColourTriple hsv;
    quarra::RgbToHsv(c.r, c.g, c.b, hsv);
    // For 255,0,128 the red sector gives 60·(0 − 128)/255 = −30.12 degrees; a full turn added
    // makes it 329.88, which keeps the hue from 0 to below 360.
    EXPECT_NEAR(hsv.x, c.h, 0.01f) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(hsv.y, c.s, 1e-5f);
    EXPECT_NEAR(hsv.z, c.v, 1e-5f);
    EXPECT_GE(hsv.x, 0.0f);
    EXPECT_LT(hsv.x, 360.0f);
  }
}

TEST(ColourConversions, YuvRoundTripAndSaturation) {
  ColourTriple yuv;
  quarra::RgbToYuv(255, 255, 255, yuv);
  EXPECT_NEAR(yuv.x, 1.0f, 1e-5f);
  EXPECT_NEAR(yuv.y, 0.0f, 1e-5f);
  EXPECT_NEAR(yuv.z, 0.0f, 1e-5f);
  uint8_t r, g, b;
  quarra::YuvToRgb(yuv, r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);

  // Any colour comes back within rounding; greying keeps Y and drops chroma.
  for (int v : {0, 17, 90, 200}) {
    quarra::RgbToYuv(uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), yuv);
    quarra::YuvToRgb(yuv, r, g, b);
    EXPECT_NEAR(r, v, 1);
    EXPECT_NEAR(g, 255 - v, 1);
    EXPECT_NEAR(b, v / 2, 1);
  }

  // Out of range: saturate, never wrap (256 must not turn into 0).
  quarra::YuvToRgb(ColourTriple{1.2f, 0.3f, -0.4f}, r, g, b);
  EXPECT_EQ(b, 255);  // 1.2 + 2.128·0.3 > 1
  EXPECT_EQ(r, 175);  // (1.2 − 1.28033·0.4)·255 + 0.5 = 175.9
  EXPECT_EQ(g, 255);
  // Red comes to −0.5 + 1.28033·0.1 = −0.37 and blue to −0.5 − 2.128·0.2 = −0.93, so both must
  // stop at 0.
  quarra::YuvToRgb(ColourTriple{-0.5f, -0.2f, 0.1f}, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 0);
  quarra::YuvToRgb(ColourTriple{256.0f / 255.0f, 0, 0}, r, g, b);
  EXPECT_EQ(r, 255);
}

}  // namespace
