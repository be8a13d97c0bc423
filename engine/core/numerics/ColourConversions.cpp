/*
 * Converts 8-bit colours to floats through a 1/255 scale and back; the way back can leave the byte
 * range, so rounding and saturation sit in one helper.
 */
#include "engine/core/numerics/ColourConversions.h"

#include <algorithm>
#include <cmath>

namespace quarra {

namespace {
constexpr float kInv255 = 0.003921569f;

uint8_t ToByte(float channel) {
  // Round half up by truncation; saturate rather than wrap, so 256 stays white and -1
  // stays black.
  const float v = channel * 255.0f + 0.5f;
  // Both limits come before the cast, because converting NaN or a value beyond int's range is
  // undefined.
  if (!(v > 0.0f)) return 0;  // negative or NaN
  if (v >= 255.0f) return 255;
  return uint8_t(int(v));
}
}  // namespace

void RgbToHsv(uint8_t r8, uint8_t g8, uint8_t b8, ColourTriple& hsv) {
  const float r = r8 * kInv255, g = g8 * kInv255, b = b8 * kInv255;
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float delta = mx - mn;
  float h = 0, s = 0;
  // Only greys fall below the threshold, as one byte step is about 0.0039; black therefore never
  // divides by mx = 0.
  if (delta >= 1e-5f) {
    s = delta / mx;
    if (r == mx) {
      h = 60.0f * ((g - b) / delta);
    } else if (g == mx) {
      h = 60.0f * ((b - r) / delta + 2.0f);
    } else {
      h = 60.0f * ((r - g) / delta + 4.0f);
    }
    // Red as maximum with b > g gives a negative hue: (255, 0, 128) yields about -30.1, wrapped to
    // 329.9.
    if (h < 0) h += 360.0f;
  }
  hsv.x = h;
  hsv.y = s;
  hsv.z = mx;
}

void RgbToYuv(uint8_t r8, uint8_t g8, uint8_t b8, ColourTriple& yuv) {
  const float r = r8 * kInv255, g = g8 * kInv255, b = b8 * kInv255;
  yuv.x = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  yuv.y = -0.09991f * r - 0.33609f * g + 0.436f * b;
  yuv.z = 0.615f * r - 0.55861f * g - 0.05639f * b;
}

void YuvToRgb(const ColourTriple& yuv, uint8_t& r, uint8_t& g, uint8_t& b) {
  const float y = yuv.x, u = yuv.y, v = yuv.z;
  r = ToByte(y + 1.28033f * v);
  g = ToByte(y - 0.21482f * u - 0.38059f * v);
  b = ToByte(y + 2.12798f * u);
}

}  // namespace quarra
