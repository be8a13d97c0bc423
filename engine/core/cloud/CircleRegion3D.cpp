/*
 * Tests points against a circle after mapping them into its plane, comparing squared distances so
 * that only resizing and polygon conversion need a square root.
 */
#include "engine/core/cloud/CircleRegion3D.h"

#include <cmath>

namespace quarra {

bool CircleRegion3D::Contains(const float point[3]) const {
  const Point2f p = ProjectToPlane(projection, point);
  const float dx = p.x - cx, dy = p.y - cy;
  return (dx * dx + dy * dy < squaredRadius) != exclusive;
}

float CircleRegion3D::Grow(float d) {
  // With a stored radius of 2 and d = -3 this returns -1 while squaredRadius becomes 1, so callers
  // can see a negative result.
  const float r = std::sqrt(squaredRadius) + d;
  squaredRadius = r * r;
  return r;
}

PolygonRegion3D CircleRegion3D::ToPolygon() const {
  PolygonRegion3D region;
  region.projection = projection;
  region.exclusive = exclusive;
  const float r = std::sqrt(squaredRadius);
  const float pi = 4.0f * std::atan(1.0f);
  region.polygon.reserve(32);
  for (int k = 0; k < 32; ++k) {
    const float theta = static_cast<float>(k) * pi / 16.0f;
    region.polygon.push_back({cx + r * std::cos(theta), cy + r * std::sin(theta)});
  }
  return region;
}

bool InCircleRegions(const Circles3D& regions, const float point[3]) { return InRegionList(regions, point); }

}  // namespace quarra
