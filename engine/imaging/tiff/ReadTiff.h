#pragma once
// The camera's TIFF images as they arrive in memory: uncompressed grey, one strip.
// Only the first directory is parsed, by hand, with every offset and count checked
// against the buffer, so a damaged frame is refused instead of read past its end.
// All parsing state lives in the call: any thread may read.
#include <cstddef>
#include <cstdint>

#include "engine/core/memory/TImage.h"

namespace quarra {

// Reads the image of a TIFF buffer. In place, the image becomes a W by H view of the
// buffer from the pixel offset on (spacing 1, 1) and the buffer must outlive it; a
// pooled image refuses such a view. Copied, the image owns its pixels: 8-bit samples
// as they are, 16-bit samples by their least significant byte, other depths left 0.
// False, with a log line, for a missing or empty buffer, a byte order other than
// "II"/"MM", an unreadable BitsPerSample, a width or height of 0, more than one strip,
// a directory or pixels outside the buffer, or an image that cannot be allocated.
bool ReadTiffImage(unsigned char* buffer, std::size_t size, TImage<unsigned char, 2>& image,
                   bool inPlace);

// Width and height from the header and first directory only; outputs untouched on
// failure.
bool ReadTiffSize(const unsigned char* buffer, std::size_t size, int& width, int& height);
// The same, with the bits per sample.
bool ReadTiffSize(const unsigned char* buffer, std::size_t size, int& width, int& height, int& bitsPerSample);

}  // namespace quarra
