#pragma once
// Images written as baseline TIFF files through libtiff (the cache of view images).
// A file is written under a temporary name beside the target and renamed over it
// only when every row and the final flush succeeded, so a failed write never leaves
// a truncated file or damages the one already there.
#include <filesystem>

#include "engine/core/memory/ImageTypes.h"

namespace quarra {

// One 8-bit grey sample per pixel, black is zero. False when the image has no pixels,
// the path is empty, the file cannot be opened, a row or the flush is refused, or the
// rename fails.
bool WriteGrayTiff(const TImage<unsigned char, 2>& image, const std::filesystem::path& path);
// Three 8-bit samples per pixel (RGB, contiguous); same failures.
bool WriteColorTiff(const TImage<Rgb, 2>& image, const std::filesystem::path& path);

}  // namespace quarra
