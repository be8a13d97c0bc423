#pragma once
// Pixel operations that clean the pattern images before enhancement: suppression of
// complementary pairs, subtraction of a 3 by 3 dilation, removal of specks narrower
// than three pixels, saturated addition, conversion to float and the square-root map.
//
// Every binary operation needs two images of one size; a mismatch is refused with an
// error line and leaves both images as they were. The float variants run 8-wide AVX
// kernels when os::HasAvx() reports the instructions and scalar ones otherwise; both
// give identical results.
//
// SubtractDilated and RemoveSpecks keep their scratch rows between calls (grown to the
// largest image seen); calls are serialised on it.
#include <array>

#include "engine/core/memory/TImage.h"

namespace quarra {

// Per pixel, of the old values: the brighter of a and b keeps its excess over
// truncate(dimmer * factor) (at least 0), the other becomes 0, equal pixels both 0;
// then every value below 4 becomes 0.
void SuppressPair(TImage<unsigned char, 2>& a, TImage<unsigned char, 2>& b, float factor);
void SuppressPair(TImage<float, 2>& a, TImage<float, 2>& b, float factor);

// a -= factor * (3 by 3 dilation of b); the one-pixel border uses b's own pixel.
// Results below 3 become 0 (bytes truncate the difference and saturate at 255).
void SubtractDilated(TImage<unsigned char, 2>& a, const TImage<unsigned char, 2>& b, float factor);
void SubtractDilated(TImage<float, 2>& a, const TImage<float, 2>& b, float factor);

// Zeroes the pixels whose 3 by 3 opening (erosion, then dilation; borders keep their
// own value at each stage) is below 3.
void RemoveSpecks(TImage<unsigned char, 2>& image);
void RemoveSpecks(TImage<float, 2>& image);

// a = min(a + b, 255).
void AddSaturated(TImage<unsigned char, 2>& a, const TImage<unsigned char, 2>& b);
void AddSaturated(TImage<float, 2>& a, const TImage<float, 2>& b);

// `to` takes the size and spacing of `from`; every pixel converted exactly.
void ToFloat(const TImage<unsigned char, 2>& from, TImage<float, 2>& to);

// Entry i is sqrt(255 * i) to six significant digits.
const std::array<float, 256>& SquareRootTable();
// Each pixel p becomes SquareRootTable()[truncate(p)] when that index is 0..255, else 0.
void MapSquareRoot(TImage<float, 2>& image);

}  // namespace quarra
