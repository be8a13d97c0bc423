#pragma once
// The contrast parameter p of the ridge measure 1 - exp(-S / p): p = 2 (s * range)^2,
// where the range spans the 5 % to the 95 % point of an intensity histogram of the
// values 0..254 (anything else is not counted).
#include "engine/core/memory/TImage.h"

namespace quarra {

// The 5 % and 95 % points; the OpenCL back-end passes the same values to its kernels.
inline constexpr float kContrastLowRatio = 0.05f;
inline constexpr float kContrastHighRatio = 0.95f;

// One parameter for the whole image from every `step`-th pixel. Returns the range
// (high - low) and stores p in `contrast`.
float ComputeGlobalContrast(const TImage<float, 2>& image, int step, float smoothFactor, float& contrast);

// One parameter for every second column of every row, from a window of half size
// `halfWindow` around source pixel (row, 2 * column); the range is at least
// `rangeLimit`. `output` must be (source width / 2) x (source height); a different
// size, or a negative half window, is refused with false.
bool ComputeBlockContrast(const TImage<float, 2>& source, TImage<float, 2>& output, int halfWindow,
                          float smoothFactor, int rangeLimit);

}  // namespace quarra
