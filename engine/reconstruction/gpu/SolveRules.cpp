/*
 * Cuts one depth of the tree into overlapping slabs along an axis, and thins the samples averaged
 * for the iso-value. Both functions compute from their arguments alone and keep no state.
 */
#include "engine/reconstruction/gpu/SolveRules.h"

#include <algorithm>
#include <cmath>

namespace quarra::gpupoisson {

std::vector<BlockRange> PartitionBlocks(std::size_t nodeCount, const std::vector<std::uint32_t>& sliceCounts,
                                        float lower, float upper, float width, float leafSize, std::size_t limit) {
  if (nodeCount <= limit || sliceCounts.empty()) return {{lower, upper}};
  std::vector<BlockRange> blocks;
  std::size_t running = 0;
  float left = lower;
  std::ptrdiff_t closedAt = -1;
  const std::ptrdiff_t slices = static_cast<std::ptrdiff_t>(sliceCounts.size());
  for (std::ptrdiff_t i = 0; i < slices; ++i) {
    running += sliceCounts[i];
    if (running < limit) continue;
    const float right = lower + (static_cast<float>(i) + 0.5f) * width;
    blocks.push_back({left, right});
    left = right - 3.0f * leafSize;
    running = 0;
    // The recount includes slice i itself. With limit 10 and slices of 4, the first slab closes at
    // slice 2 (4+4+4 = 12) and the next count starts at 12.
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(i - 3, 0); j <= i; ++j) running += sliceCounts[j];
    closedAt = i;
  }
  if (closedAt == slices - 1)
    blocks.back().right = upper;
  else
    blocks.push_back({left, upper});
  return blocks;
}

IsovalueSampling ChooseIsovalueSampling(std::uint32_t nbSamples) {
  IsovalueSampling s;
  if (nbSamples <= 2000000u) {
    s.count = nbSamples;
    return s;
  }
  // For 5,000,000 samples, 2.5 rounds up to an interval of 3, and the count is 1,666,666.
  const float interval = std::ceil(static_cast<float>(nbSamples) / 2000000.0f);
  s.interval = static_cast<std::uint32_t>(interval);
  s.count = static_cast<std::uint32_t>(std::floor(static_cast<float>(nbSamples) / interval));
  return s;
}

}  // namespace quarra::gpupoisson
