/*
 * Merges the points of many views into one cloud while remembering who contributed what, so that a
 * view can later be withdrawn or moved. Insert records each contribution twice, by merged point
 * and by view. Search uses the first record to name the views behind a point; EraseView and
 * MoveView walk the second to take contributions back. Both records refer to points by their index
 * in the cloud, so they have to change together with it.
 */
#include "engine/registration/views/ViewCloud.h"

#include <map>
#include <set>

#include "engine/core/util/Log.h"
#include "engine/registration/views/PointTransform.h"

namespace quarra {

struct ViewCloud::Pimpl {
  Pimpl(float r, std::shared_ptr<PointPool> p) : resolution(r), cloud({r, 5}, p), pool(std::move(p)) {
    cloud.SetChangeTracking(false);
  }

  // Withdraws one contribution from the point it went into: merged points give it
  // back by a weight of -1, a point of one contribution goes.
  void TakeBack(const Point& entry) {
    // A contribution whose insertion failed while its view was moved has a negative index and
    // nothing to give back.
    if (entry.index < 0) return;
    Point* stored = cloud.GetPoint(entry.index);
    if (!stored) return;
    if (stored->weight != 1.0f) {
      Point withdrawn = entry;
      withdrawn.weight = -1.0f;
      stored->Merge(withdrawn);
    } else {
      cloud.Remove(stored);
    }
  }

  void Forget(std::int32_t index, std::int32_t view) {
    const auto it = viewsOfPoint.find(index);
    if (it == viewsOfPoint.end()) return;
    it->second.erase(view);
    // Dropping the empty set keeps an index without contributors out of the record.
    if (it->second.empty()) viewsOfPoint.erase(it);
  }

  float resolution;
  PtCloud cloud;
  std::shared_ptr<PointPool> pool;
  // Merged point index to the views that contributed to it.
  std::map<std::int32_t, std::set<std::int32_t>> viewsOfPoint;
  // View to its contributions as they were before merging, each with the index of the point it
  // went into.
  std::map<std::int32_t, std::list<Point>> pointsOfView;
};

ViewCloud::ViewCloud(float resolution, std::shared_ptr<PointPool> pool)
    : pimpl_(std::make_shared<Pimpl>(resolution, std::move(pool))) {}

ViewCloud::~ViewCloud() = default;

PtCloud& ViewCloud::GetCloud() const { return pimpl_->cloud; }

void ViewCloud::Insert(const Point& point, std::int32_t view) {
  const std::int32_t index = pimpl_->cloud.Insert(point);
  if (index < 0) {
    QLOG_ERROR("failed to insert point to view cloud");
    return;
  }
  pimpl_->viewsOfPoint[index].insert(view);
  // Keeps the point as given, not the merged result, because TakeBack needs the original
  // contribution to withdraw it.
  Point copy = point;
  copy.index = index;
  pimpl_->pointsOfView[view].push_back(copy);
}

void ViewCloud::Search(ViewPointMatches& out, const Point& query, float radius) const {
  out.clear();
  OctreeQuery q;
  q.centre = query;
  q.radius = radius;
  q.mode = 1;
  q.squaredRadius = radius * radius;
  if (!pimpl_->cloud.Search(q) || q.count <= 0) return;
  // Nearest first; of points at exactly the same distance the one found later stays.
  std::map<float, Point*> byDistance;
  for (std::int32_t i = 0; i < q.count; ++i) {
    Point* p = q.found[i];
    const float dx = p->x - query.x, dy = p->y - query.y, dz = p->z - query.z;
    byDistance[dx * dx + dy * dy + dz * dz] = p;
  }
  for (const auto& [d, p] : byDistance) {
    const auto it = pimpl_->viewsOfPoint.find(p->index);
    if (it == pimpl_->viewsOfPoint.end()) {
      QLOG_ERROR("[BUG] : Could not found view index in record.");
      continue;
    }
    // Yields one pair per view, in ascending view order: a nearest point seen by views 1 and 3,
    // then one seen by view 1, gives views 1, 3, 1.
    for (std::int32_t view : it->second) out.emplace_back(view, p);
  }
}

void ViewCloud::EraseView(std::int32_t view) {
  const auto entries = pimpl_->pointsOfView.find(view);
  if (entries == pimpl_->pointsOfView.end()) return;
  for (const Point& e : entries->second) {
    pimpl_->TakeBack(e);
    pimpl_->Forget(e.index, view);
  }
  pimpl_->pointsOfView.erase(entries);
}

void ViewCloud::GetViewPoints(std::int32_t view, std::list<Point>& out) const {
  out.clear();
  const auto entries = pimpl_->pointsOfView.find(view);
  if (entries != pimpl_->pointsOfView.end()) out = entries->second;
}

void ViewCloud::MoveView(std::int32_t view, const Matrix4x4& oldPose, const Matrix4x4& newPose) {
  const auto entries = pimpl_->pointsOfView.find(view);
  if (entries == pimpl_->pointsOfView.end() || entries->second.empty()) return;
  Matrix4x4 m = oldPose;
  m.Invert();
  m.Multiply(newPose);
  for (Point& e : entries->second) {
    Point moved = e;
    TransformPoint(moved, m);
    // Withdrawn before the insert, and with the old position; otherwise a short move could merge
    // the point with its own earlier contribution.
    pimpl_->TakeBack(e);
    const std::int32_t index = pimpl_->cloud.Insert(moved);
    if (index != e.index) {
      pimpl_->Forget(e.index, view);
      if (index >= 0) pimpl_->viewsOfPoint[index].insert(view);
    }
    // After a failed insert the entry stays in the list with a negative index, so the next
    // MoveView moves it on and tries to insert it again.
    moved.index = index;
    e = moved;
  }
}

void ViewCloud::Clear() {
  pimpl_->cloud.Clear();
  pimpl_->viewsOfPoint.clear();
  pimpl_->pointsOfView.clear();
}

}  // namespace quarra
