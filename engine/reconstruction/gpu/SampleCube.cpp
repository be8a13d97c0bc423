#include "engine/reconstruction/gpu/SampleCube.h"

namespace quarra::gpupoisson {

SampleCube ComputeSampleCube(const float bounds[6], float leafSize) {
  SampleCube cube;
  const float extent[3] = {bounds[3] - bounds[0], bounds[4] - bounds[1], bounds[5] - bounds[2]};
  float largest = extent[0];
  if (extent[1] > largest) largest = extent[1];
  if (extent[2] > largest) largest = extent[2];
  cube.longestAxis = extent[0] == largest ? 0 : (extent[1] == largest ? 1 : 2);
  float g = largest;
  while (leafSize < g && cube.maxDepth <= kMaxKeyDepth) {
    g *= 0.5f;
    ++cube.maxDepth;
  }
  for (int i = 0; i < 3; ++i) {
    const float centre = (bounds[i] + bounds[i + 3]) * 0.5f;
    // A set of one position has no extent: the cube is then one leaf (0 x inf is NaN).
    const float half = largest > 0.0f ? largest * (leafSize / g) * 0.5f : leafSize * 0.5f;
    cube.boundary[2 * i] = centre - half;
    cube.boundary[2 * i + 1] = centre + half;
  }
  return cube;
}

}  // namespace quarra::gpupoisson
