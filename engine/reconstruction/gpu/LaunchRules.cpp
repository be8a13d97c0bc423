/*
 * Integer arithmetic turns device limits and item counts into OpenCL launch sizes. The work-group
 * size feeds the radix group size, which feeds the radix layout, whose row count and keys per item
 * then limit the transposition tile. Nothing is stored between calls.
 */
#include "engine/reconstruction/gpu/LaunchRules.h"

namespace quarra::gpupoisson {

int ChooseWorkGroupSize(const DeviceLimits& device, int initial) {
  int size = initial;
  if (device.computeUnits >= 6) size = 128;
  if (device.maxWorkGroupSize < static_cast<std::size_t>(size)) size = static_cast<int>(device.maxWorkGroupSize);
  return size;
}

int ChooseRadixGroupSize(const DeviceLimits& device, int workGroupSize, int radixSize) {
  int size = workGroupSize;
  while (size > 1 && device.localMemory < static_cast<std::uint64_t>(size) * radixSize * 4) size /= 2;
  return size;
}

bool GlobalMemorySuffices(const DeviceLimits& device) { return device.globalMemory >= kMinimumGlobalMemory; }

std::size_t GlobalSize(std::size_t n, std::size_t localSize) {
  return (n / localSize + (n % localSize != 0 ? 1 : 0)) * localSize;
}

// Aims for ten radix widths of keys per item and drops to one when that gives fewer than ten
// groups. With n 1000000, groups of 128 and radix 16, 48 full blocks of 20480 become 49, so padded
// is 1003520. n must not be 0, or groups would be 0 in the last division.
RadixLayout ComputeRadixLayout(std::size_t n, std::size_t groupSize, std::size_t radixSize) {
  RadixLayout layout;
  layout.tileWidth = 10 * radixSize;
  layout.groups = n / (groupSize * layout.tileWidth);
  if (layout.groups < 10) {
    layout.tileWidth = radixSize;
    layout.groups = n / (groupSize * layout.tileWidth);
  }
  const std::size_t block = groupSize * layout.tileWidth;
  layout.padded = n;
  if (n % block != 0) {
    layout.padded = (n / block + 1) * block;
    layout.groups += 1;
  }
  layout.keysPerItem = layout.padded / (layout.groups * groupSize);
  return layout;
}

std::size_t TransposeTile(std::size_t radixSize, std::uint64_t localMemory, std::size_t rows,
                          std::size_t keysPerItem) {
  std::size_t tile = radixSize;
  while (tile > 1 && localMemory < tile * tile * 8) tile /= 2;
  if (rows % tile != 0) tile = 1;
  if (keysPerItem % tile != 0) tile = 1;
  return tile;
}

}  // namespace quarra::gpupoisson
