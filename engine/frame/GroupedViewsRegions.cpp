// GroupedViews: locked, enabled and ROI regions, and the point edits of other steps.
// None of these takes the catalog mutex; the engine keeps them apart from a scan step.
#include <memory>
#include <set>

#include "engine/core/util/Log.h"
#include "engine/frame/CatalogRegions.h"
#include "engine/frame/GroupedViews.h"

namespace quarra {

// Clears first so that views locked by the previous regions are released. A view locks by its
// origin, not by its points: with a pose shifted to (3, 0, 0), the place tested is (3, 0, 0).
void GroupedViews::SetLockedRegions(const std::vector<PolygonRegion3D>& regions) {
  ClearLockedRegions();
  lockedRegions_ = std::make_unique<std::vector<PolygonRegion3D>>(regions);
  for (auto& [index, view] : views_)
    if (view && RegionListHolds(*lockedRegions_, Point(0, 0, 0), *view->GetPose())) view->SetPoseLocked(true);
}

// Unlocks every view, whatever locked it; HybirdViews locks its frozen views again after this
// call.
void GroupedViews::ClearLockedRegions() {
  lockedRegions_.reset();
  for (auto& [index, view] : views_)
    if (view) view->SetPoseLocked(false);
}

bool GroupedViews::IsPointLocked(const Point& point, const Matrix4x4& pose) const {
  return lockedRegions_ && RegionListHolds(*lockedRegions_, point, pose);
}

void GroupedViews::DropLockedFramePoints(PtCloud& frameCloud, const Matrix4x4& framePose) {
  if (lockedRegions_) DropRegionPoints(frameCloud, framePose, *lockedRegions_);
}

// Makes one new view per region from the points collected in it. The regions share lockedRegions_
// with SetLockedRegions, so IsPointLocked treats points inside them as locked too.
void GroupedViews::SetEnabledRegions(const std::vector<PolygonRegion3D>& regions) {
  RemoveEnabledRegions();
  lockedRegions_ = std::make_unique<std::vector<PolygonRegion3D>>();
  // The views made here stay enabled; only the views held before are disabled.
  std::set<std::int32_t> made;
  for (const PolygonRegion3D& region : regions) {
    *lockedRegions_ = {region};
    std::vector<Point> collected;
    collected.reserve(4096);
    std::map<std::int32_t, std::int32_t> counts;
    CollectRegionPoints(views_, *lockedRegions_, collected, counts);
    std::int32_t id = -1;
    SingleView* regionView = CreateSingleView(id);
    if (!regionView) {
      QLOG_ERROR("GroupedViews::SetEnabledRegions: Failed to create single view");
      return;
    }
    made.insert(id);
    regionView->SetPose(Matrix4x4());
    regionView->SetPoseLocked(true);
    for (auto& [index, view] : views_)
      if (view && !made.count(index)) view->SetEnabled(false);
    for (const auto& [index, count] : counts) {
      // The region view sits at identity, so its link to a view is just that view's inverse pose:
      // a view at (5, 0, 0) without rotation gives a shift of (-5, 0, 0). The inlier count is that
      // view's entry in counts.
      Matrix4x4 toView = *FindView(index)->GetPose();
      toView.Invert();
      matchGraph_->SetEdge(id, index, ViewRegistration{toView, 0.0f, count});
    }
    FillRegionView(*regionView, collected, prototypeView_->GetPointCloud()->Parameters(),
                   prototypeView_->GetFeatureCloud()->GetParameters());
  }
  *lockedRegions_ = regions;
}

void GroupedViews::RemoveEnabledRegions() {
  lockedRegions_.reset();
  for (auto& [index, view] : views_)
    if (view) view->SetEnabled(false);
}

// Sets locked entries of the caller's list to null and counts nulls with them: of five pointers
// with one null and two locked, two go on to removal. If none is left, it returns 0 and leaves
// removed untouched.
std::int32_t GroupedViews::RemoveViewPoints(std::int32_t viewIndex, std::vector<Point*>& points,
                                            std::vector<Point>* removed) {
  SingleView* view = FindView(viewIndex);
  if (!view) return 0;
  const Matrix4x4 pose = *view->GetPose();
  std::size_t locked = 0;
  for (Point*& p : points) {
    if (!p || IsPointLocked(*p, pose)) {
      p = nullptr;
      ++locked;
    }
  }
  if (locked == points.size()) return 0;
  InvalidateRefinement();
  if (removed) {
    removed->clear();
    removed->reserve(points.size() - locked);
    // Copied before RemovePoints, while the pointers still refer to points in the view.
    for (const Point* p : points)
      if (p) removed->push_back(*p);
  }
  return view->RemovePoints(points);
}

bool GroupedViews::RemoveViewPoint(SingleView* view, Point* point) {
  if (!view || !point || IsPointLocked(*point, *view->GetPose())) return false;
  InvalidateRefinement();
  return view->RemovePoint(point);
}

// No lock test here, unlike the two removals.
bool GroupedViews::InsertViewPoint(SingleView* view, const Point& point) {
  if (!view) return false;
  InvalidateRefinement();
  view->InsertPoint(point);
  return true;
}

}  // namespace quarra
