/*
 * Builds a signed distance grid around one jaw's points and answers distance queries against it.
 * BuildJawGrid filters the cloud, measures its bounds, initializes the grid and inserts the
 * points, in that order. Until initialization succeeds, insertion does nothing and distances read
 * as 0.
 */
#include "engine/finishing/bite/JawGrid.h"

#include <algorithm>
#include <limits>

#include "engine/core/util/Log.h"
#include "engine/finishing/bite/BiteColourFilter.h"

namespace quarra {

bool JawGrid::Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& origin,
                         const BiteGridParameters& p) {
  ready_ = grid_.Initialize(dims, {p.voxel, p.voxel, p.voxel}, origin, 0.0f);
  if (!ready_) return false;
  grid_.SetParameters(p.truncation, p.front, p.back, -1.0f, 0);
  truncation_ = p.truncation;
  return true;
}

void JawGrid::Insert(const Point& point) {
  if (ready_) grid_.Integrate(&point, 1);
}

bool JawGrid::Lookup(const float position[3], std::int16_t& value) const {
  return ready_ && grid_.Sample(position, value);
}

// A result of 0 can mean either no data or a point exactly on the surface; callers who must tell
// them apart need Lookup. With truncation 0.8, a value of -2023 gives -0.8.
float JawGrid::SignedDistanceAt(const float position[3]) const {
  std::int16_t v = 0;
  if (!Lookup(position, v)) return 0.0f;
  return truncation_ * static_cast<float>(v) / kValueScale;
}

void BuildJawGrid(PtCloud* cloud, JawGrid* grid, const BiteGridParameters& parameters) {
  if (cloud == nullptr || grid == nullptr) return;
  // The caller's cloud itself is changed. Filtering comes first so that removed points neither
  // widen the bounds nor enter the grid.
  RemoveDominantRedPoints(*cloud);
  constexpr float kLargest = std::numeric_limits<float>::max();
  std::array<float, 3> low{kLargest, kLargest, kLargest}, high{-kLargest, -kLargest, -kLargest};
  const std::vector<Point*>& points = cloud->GetPoints();
  for (const Point* p : points) {
    if (p == nullptr) continue;
    const float q[3] = {p->x, p->y, p->z};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], q[a]);
      high[a] = std::max(high[a], q[a]);
    }
  }
  if (points.empty()) return;
  const float v = parameters.voxel;
  const float margin = parameters.truncation + std::max(parameters.back, parameters.front) + 3.0f * v;
  std::array<std::int32_t, 3> dims;
  std::array<float, 3> origin;
  for (int a = 0; a < 3; ++a) {
    // The margin counts on both sides, and the extra voxel makes up for the fraction cut off:
    // extent 10, margin 2.5 and voxel 0.5 give 15 / 0.5 + 1 = 31.
    dims[a] = static_cast<std::int32_t>((high[a] - low[a] + 2.0f * margin) / v) + 1;
    origin[a] = low[a] - margin;
  }
  if (!grid->Initialize(dims, origin, parameters)) {
    QLOG_ERROR("BuildJawGrid: no grid of {} x {} x {} voxels", dims[0], dims[1], dims[2]);
    return;
  }
  for (const Point* p : cloud->GetPoints())
    if (p != nullptr) grid->Insert(*p);
}

}  // namespace quarra
