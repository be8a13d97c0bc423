// The conversion of a frame on arbitrary bytes: the input starts with eight 32-bit
// little-endian lengths, and the entries are cut from what follows (each length
// clipped to what is left). Every entry is a buffer of exactly its size, so a read past
// an end is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/imaging/RangeImaging.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 8 * 4;
  if (size < kHeader) return 0;
  std::vector<std::vector<unsigned char>> entries(8);
  std::size_t at = kHeader;
  for (int e = 0; e < 8; ++e) {
    const std::uint8_t* p = data + 4 * e;
    const std::size_t wanted = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16 |
                               std::size_t(p[3]) << 24;
    const std::size_t n = std::min(wanted, size - at);
    entries[e].assign(data + at, data + at + n);
    at += n;
  }
  quarra::FrameBuffers frame;
  for (const auto& entry : entries) frame.push_back({entry.empty() ? nullptr : entry.data(), entry.size()});
  static quarra::RangeImaging* imaging = new quarra::RangeImaging;
  imaging->ConvertImages(frame);
  // Fewer entries must fail before anything is read.
  frame.pop_back();
  if (imaging->ConvertImages(frame)) __builtin_trap();
  return 0;
}
