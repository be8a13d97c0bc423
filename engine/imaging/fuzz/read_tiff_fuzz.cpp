// Both TIFF readers on arbitrary bytes. The input is copied into a buffer of exactly
// its size so that any read past the end is caught, and every pixel of an accepted
// image is touched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/imaging/tiff/ReadTiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> buffer(data, data + size);
  int w = 0, h = 0;
  quarra::ReadTiffSize(buffer.data(), buffer.size(), w, h);
  volatile unsigned sink = 0;
  for (bool inPlace : {true, false}) {
    quarra::Image2c image;
    if (!quarra::ReadTiffImage(buffer.data(), buffer.size(), image, inPlace)) continue;
    const std::size_t n = image.GetElementCount();
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += image.GetData()[i];
    sink = sink + sum;
  }
  return 0;
}
