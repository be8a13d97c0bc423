#pragma once
// The two forms a texture image takes: the engine's ImageRgb (R-G-B bytes, row 0 at
// the top, dims = {width, height}) and OpenCV's 8-bit three-channel matrix in B-G-R
// order that the image operations and the JPEG encoder work on.
#include <filesystem>

#include <opencv2/core.hpp>

#include "engine/core/memory/ImageTypes.h"

namespace quarra {

// Whether the image holds pixels: a buffer and both extents above 0.
bool HasPixels(const ImageRgb& image);
// `out` becomes an owning deep copy of `in` (same extents and spacing, bytes copied).
// False, with `out` empty, when the copy cannot be allocated.
bool CopyImage(const ImageRgb& in, ImageRgb& out);
// height x width, B-G-R; empty for an image without pixels.
cv::Mat ToBgrMat(const ImageRgb& image);
// Writes the pixels of a B-G-R matrix of the image's extents back into it.
void FromBgrMat(const cv::Mat& bgr, ImageRgb& image);
// The image as a JPEG file (default encoder settings), replacing the target atomically.
// False, with the target as it was, for an image without pixels or a failed write.
bool WriteJpegFile(const ImageRgb& image, const std::filesystem::path& target);

}  // namespace quarra
