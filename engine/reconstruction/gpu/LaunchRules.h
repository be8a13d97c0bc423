#pragma once
// The launch sizes of the GPU reconstruction as pure functions of a device's limits,
// so that the rules can be checked for devices other than the one at hand.
#include <cstddef>
#include <cstdint>

namespace quarra::gpupoisson {

// What the set-up reads of a device to size its launches.
struct DeviceLimits {
  std::uint32_t computeUnits = 0;
  std::size_t maxWorkGroupSize = 0;
  std::uint64_t localMemory = 0;   // bytes
  std::uint64_t globalMemory = 0;  // bytes
};

// Devices with less global memory than this are refused (decimal, not 4 GiB).
inline constexpr std::uint64_t kMinimumGlobalMemory = 4096000000ull;

// 128 on devices with six or more compute units, else `initial`; never more than the
// device's largest work group.
int ChooseWorkGroupSize(const DeviceLimits& device, int initial = 256);

// The work-group size of the radix sort: the work-group size, halved until a group's
// histogram (size x radixSize 32-bit counters) fits into local memory.
int ChooseRadixGroupSize(const DeviceLimits& device, int workGroupSize, int radixSize);

bool GlobalMemorySuffices(const DeviceLimits& device);

// Global size of a one-dimensional launch over n items: n rounded up to a multiple of
// the local size, in 64-bit integers so that no n wraps.
std::size_t GlobalSize(std::size_t n, std::size_t localSize);

// The work layout of one radix sort of n keys with groups of `groupSize` items.
struct RadixLayout {
  std::size_t groups = 0;      // G
  std::size_t tileWidth = 0;   // w = keys per item (S)
  std::size_t padded = 0;      // N, a multiple of G x I x ... (n rounded up)
  std::size_t keysPerItem = 0; // S = N / (G x I)
};
RadixLayout ComputeRadixLayout(std::size_t n, std::size_t groupSize, std::size_t radixSize);

// Side of the square tile of the transposition: radixSize halved while a tile of
// 64-bit keys does not fit into local memory, 1 unless it divides both the row count
// and the keys per item.
std::size_t TransposeTile(std::size_t radixSize, std::uint64_t localMemory, std::size_t rows,
                          std::size_t keysPerItem);

}  // namespace quarra::gpupoisson
