#pragma once
// Circular restorative regions: a centre and squared radius in the plane that the
// region's matrix maps model points into.
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"

namespace quarra {

struct CircleRegion3D {
  Matrix4x4 projection;
  float cx = 0.0f, cy = 0.0f;
  float squaredRadius = 0.0f;  // the radius itself is not kept
  bool exclusive = false;

  // Strictly inside, inverted for an exclusive region.
  bool Contains(const float point[3]) const;
  // Radius + d, squared back (a negative result is the circle of its absolute value);
  // returns the new radius.
  float Grow(float d);
  // 32 vertices at angles k·π/16, the first at (cx + r, cy).
  PolygonRegion3D ToPolygon() const;
};

using Circles3D = std::vector<CircleRegion3D>;

bool InCircleRegions(const Circles3D& regions, const float point[3]);

}  // namespace quarra
