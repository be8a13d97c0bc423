#pragma once
// Where a catalog's camera stood for each registered frame: one view point per frame
// (position: the camera, normal: its viewing axis) filed under the view that took the
// frame, in a fused point cloud, so that a radius search answers which views were
// seen from near a camera position. View points move, go or are copied with their
// views.
//
// No lock: the catalog calls it under its mutex.
#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

using ViewPointMatches = std::vector<std::pair<std::int32_t, Point*>>;

class ViewCloud {
 public:
  struct Pimpl;

  // View points merge within `resolution`; they live in `pool` (null: one of its own).
  ViewCloud(float resolution, std::shared_ptr<PointPool> pool);
  ~ViewCloud();

  void Insert(const Point& point, std::int32_t view);
  // One pair per contributing view of every stored view point within `radius`,
  // nearest point first, views ascending.
  void Search(ViewPointMatches& out, const Point& query, float radius) const;
  // Takes back everything the view contributed.
  void EraseView(std::int32_t view);
  // Copies of the view's points in insertion order (pool index: the absorbing point).
  void GetViewPoints(std::int32_t view, std::list<Point>& out) const;
  // Re-places the view's points for its pose moving from oldPose to newPose.
  void MoveView(std::int32_t view, const Matrix4x4& oldPose, const Matrix4x4& newPose);
  void Clear();

  PtCloud& GetCloud() const;

 private:
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
