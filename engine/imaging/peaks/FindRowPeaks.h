#pragma once
// Sub-pixel centres of the bright stripes of one image row.
#include <span>

#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

// type selects the acceptance constants: 2 for the coarse and medium pattern images,
// 1 for the fine ones, any other value a looser set. Writes at most peaks.size() peaks (col, strength = contrast / divisor, width in
// pixels, code -1, valid 1, label -1; row untouched) and returns how many. scratch
// must hold 2 * row.size() floats; a smaller one finds nothing. Rows shorter than
// 9 pixels have no peaks.
int FindRowPeaks(std::span<const float> row, int type, std::span<StripePeak> peaks, std::span<float> scratch);

}  // namespace quarra
