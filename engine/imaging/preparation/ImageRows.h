#pragma once
// Row-wise reshaping of frame images: doubling the width of the half-width pattern
// and colour images, left-right mirroring, and keeping every s-th row for decoding.
#include "engine/core/memory/ImageTypes.h"

namespace quarra {

// Destination becomes 2W by H (spacing 1, 1): even columns are the source pixels, odd
// columns the truncated mean of a pixel and its right neighbour; the last source pixel
// fills the last two. Nothing happens (error line) when the destination cannot be
// allocated or is the source.
void WidenImage(const TImage<unsigned char, 2>& source, TImage<unsigned char, 2>& destination);
void WidenImage(const TImage<Rgb, 2>& source, TImage<Rgb, 2>& destination);
// One row of WidenImage: w >= 1 source pixels into 2w destination pixels, in reverse
// order when `mirrored` (the row as MirrorRows leaves it).
void WidenRow(const Rgb* source, int w, Rgb* destination, bool mirrored);

// Reverses the pixel order of every row in place.
void MirrorRows(TImage<unsigned char, 2>& image);
void MirrorRows(TImage<Rgb, 2>& image);

// Destination becomes W by H/step with spacing (x, step * y); its row i is source row
// i * step. A step below 1 is refused with an error line.
void DecimateRows(const TImage<float, 2>& source, int step, TImage<float, 2>& destination);

}  // namespace quarra
