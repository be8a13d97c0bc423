#pragma once
// The depths of one reconstruction from the samples' extent and the resolution: the
// cube edge is resolution x 2^n, n the number of halvings of the largest extent down
// to the resolution, so a cell of depth n is one resolution wide.

namespace quarra::poisson {

struct ReconstructionDepth {
  int depth = 0;            // max(n, 2)
  int roiDepth = 0;         // n + 1
  double scaleFactor = 1;   // resolution / the finest width
};

// False, with an error line, for a resolution that is not positive or not finite, an
// extent that is zero or not finite, or an extent above 2^17 resolutions (the edge
// keys of deeper trees overflow their 21-bit fields).
bool SelectReconstructionDepth(const double boxMin[3], const double boxMax[3], double resolution, ReconstructionDepth& out);

}  // namespace quarra::poisson
