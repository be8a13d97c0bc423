#pragma once
// Grey images encoded as TIFF bytes in memory through libtiff, the way the camera
// delivers them: uncompressed, 8 bits, one strip holding every row.
#include <cstdint>
#include <vector>

namespace quarra::framegen {

// width x height samples, row by row. Empty on failure.
std::vector<unsigned char> EncodeGrayTiff(const std::vector<std::uint8_t>& pixels, int width, int height);

}  // namespace quarra::framegen
