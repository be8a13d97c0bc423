#pragma once
// The visibility table of a structure (MeshTextureProcessInnerCore's
// SetupVisibilityTable and SelectViewsByCoverage live in VisibilityTable.cpp) and the
// voxel key that the coverage selection counts cells by.
#include <cmath>
#include <cstdint>

namespace quarra {

// trunc(x) * 1e6 + trunc(y) * 1e3 + trunc(z) in double, truncated: one-unit cells,
// except that truncation folds (-1, 1) of each axis into cell 0.
inline std::int64_t VoxelKey(float x, float y, float z) {
  const double key = std::trunc(static_cast<double>(x)) * 1000000.0 + std::trunc(static_cast<double>(y)) * 1000.0 +
                     std::trunc(static_cast<double>(z));
  return static_cast<std::int64_t>(key);
}

}  // namespace quarra
