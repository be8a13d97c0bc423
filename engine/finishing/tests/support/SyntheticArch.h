#pragma once
// A synthetic tooth arch as a catalog would give it to the direction adjustment: its
// thinned points and its view rays, in a known pose.
#include <array>
#include <vector>

#include "engine/finishing/direction/MeshDirectionAdjust.h"

namespace quarra::testing {

struct Arch {
  MeshDirectionAdjust::Rays rays;
  std::vector<Point> points;
  std::array<float, 3> teeth;  // where the tooth tips point
  std::array<float, 3> incisor, molarLeft, molarRight;
};

// A horseshoe band y = 0.04 x² (x in -20..20, 6 wide, up to 8 high with tooth bumps),
// turned by a tilt about x and a heading about z and moved away from the origin,
// scanned every 4 along the arch from 10 above the teeth. The rays' directions are
// what the catalog gives: towards the scanner for upper arches, the opposite for lower.
Arch MakeArch(bool lower, float tiltDegrees, float headingDegrees, int pointCount);

}  // namespace quarra::testing
