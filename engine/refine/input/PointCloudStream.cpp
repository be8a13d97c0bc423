/*
 * Copies six-float records out of a referenced set, widening them to double, with a cursor as the
 * one piece of state that moves; region queries go back to float.
 */
#include "engine/refine/input/PointCloudStream.h"

namespace quarra {

bool PointCloudStream::NextPoint(double position[3], double normal[3]) {
  if (position_ >= static_cast<std::uint64_t>(points_.Size())) return false;
  const float* p = &points_.points[6 * position_];
  const double weight = points_.weights[position_];
  for (int a = 0; a < 3; ++a) {
    position[a] = p[a];
    // Weight 2 turns the normal (0, 0, 1) into (0, 0, 2).
    normal[a] = static_cast<double>(p[3 + a]) * weight;
  }
  ++position_;
  return true;
}

bool PointCloudStream::IsInRegion(const double position[3]) const {
  if (!regions_) return false;
  const float p[3] = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                      static_cast<float>(position[2])};
  return InPolygonRegions(*regions_, p);
}

}  // namespace quarra
