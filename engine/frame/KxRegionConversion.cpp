/*
 * Copies the host's outline points into storage owned by the engine's region record.
 */
#include "engine/frame/KxRegionConversion.h"

namespace quarra {

PolygonRegion3D ToPolygonRegion(const KXPolygon& polygon, int flag) {
  PolygonRegion3D region;
  region.projection = Matrix4x4(polygon.projection);
  region.exclusive = flag == 0;
  if (polygon.points != nullptr && polygon.point_count > 0) {
    // The host's array is flat and must hold two floats per point: a point_count of 3 reads
    // points[0] to points[5] into three pairs.
    region.polygon.resize(static_cast<std::size_t>(polygon.point_count));
    for (std::size_t i = 0; i < region.polygon.size(); ++i)
      region.polygon[i] = {polygon.points[2 * i], polygon.points[2 * i + 1]};
  }
  return region;
}

CircleRegion3D ToCircleRegion(const KXCircle& circle) {
  CircleRegion3D region;
  region.projection = Matrix4x4(circle.projection);
  region.cx = circle.centre_x;
  region.cy = circle.centre_y;
  region.squaredRadius = circle.radius * circle.radius;
  return region;
}

}  // namespace quarra
