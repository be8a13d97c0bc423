/*
 * Turns the samples' box and the resolution into tree depths and a scale factor, rejecting
 * unusable input before `out` is written.
 */
#include "engine/reconstruction/poisson/ReconstructionDepth.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"

namespace quarra::poisson {

bool SelectReconstructionDepth(const double boxMin[3], const double boxMax[3], double resolution, ReconstructionDepth& out) {
  // The negated comparison also catches NaN, which `resolution <= 0` would let through.
  if (!(resolution > 0) || !std::isfinite(resolution)) {
    QLOG_ERROR("Poisson reconstruction: resolution {} is not a positive number", resolution);
    return false;
  }
  double extent = 0;
  for (int a = 0; a < 3; ++a) {
    const double e = boxMax[a] - boxMin[a];
    if (!std::isfinite(e)) {
      QLOG_ERROR("Poisson reconstruction: the samples' extent is not finite");
      return false;
    }
    extent = std::max(extent, e);
  }
  if (!(extent > 0)) {
    QLOG_ERROR("Poisson reconstruction: all samples coincide; nothing to reconstruct");
    return false;
  }
  if (extent > std::ldexp(resolution, 17)) {
    QLOG_ERROR("Poisson reconstruction: extent {} is more than 2^17 times the resolution {}", extent, resolution);
    return false;
  }
  int n = 0;
  double w = extent;
  // Extent 10 at resolution 1 halves to 5, 2.5, 1.25 and 0.625, so n is 4 and the scale factor
  // 1.6, which widens the cube to 16.
  while (w > resolution) {
    ++n;
    w /= 2;
  }
  out.depth = std::max(n, 2);
  out.roiDepth = n + 1;
  out.scaleFactor = resolution / w;
  return true;
}

}  // namespace quarra::poisson
