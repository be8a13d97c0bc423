#pragma once
// Conversions of 8-bit RGB colours to hue/saturation/value and to Y'UV (BT.709 analogue)
// and back. Texture greying goes RGB → Y'UV → zero chroma → RGB; vertex-colour
// quantisation uses hue and saturation.
#include <cstdint>

namespace quarra {

// Three floats written by the conversions: (H, S, V) or (Y, U, V).
struct ColourTriple {
  float x = 0;
  float y = 0;
  float z = 0;
};

// Hue in degrees [0, 360), saturation and value in [0, 1]; greys have hue and saturation 0.
void RgbToHsv(uint8_t r, uint8_t g, uint8_t b, ColourTriple& hsv);
void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, ColourTriple& yuv);
// Channels outside 0..255 saturate to the nearest end.
void YuvToRgb(const ColourTriple& yuv, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace quarra
