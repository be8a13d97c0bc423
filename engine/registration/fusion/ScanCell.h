#pragma once
// One run of identical voxels in a column of the occupancy grid. The sums describe
// every voxel of the run, not the run as a whole, so splitting a run copies them.
#include <cstdint>

namespace quarra {

struct ScanCell {
  std::uint32_t length = 1;
  std::int32_t valueSum = 0;      // value x weight over the observations of one voxel
  std::int32_t weight = 0;        // 0: never observed
  std::uint32_t colorSum[3] = {0, 0, 0};  // channel x weight

  ScanCell() = default;
  // Products of the observation; the sums saturate instead of wrapping.
  ScanCell(std::uint32_t runLength, std::int32_t value, std::int32_t observationWeight,
           std::uint32_t red, std::uint32_t green, std::uint32_t blue);

  // Accumulates `other` (a cell of the same length) into this one. Sums saturate at
  // the int32 / uint32 limits, so a voxel seen very often keeps its sign and colour
  // instead of wrapping into garbage; below the limits adding and withdrawing the
  // same observation is exact.
  ScanCell& operator+=(const ScanCell& other);

  // valueSum / weight truncated toward zero, 0 for an unobserved voxel.
  std::int16_t ValueAverage() const;
  // colorSum / weight, 0 for an unobserved voxel.
  std::uint32_t ColorAverage(int channel) const;
  bool IsEmpty() const { return weight == 0; }
};

}  // namespace quarra
