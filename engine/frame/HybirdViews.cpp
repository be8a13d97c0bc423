/*
 * Runs a catalog in which restorative circles decide, point by point, what a new scan may change.
 * With a base, Sync compares the base's views with thinViewIndex_ and adds or deletes thin views
 * to match. Without one, SetRestorativeRegions strips and freezes the views already held, and
 * Relock restores that freeze after the base class clears the locks. Point locking, frame
 * filtering, change reports and a copy's export test against the same circles. The circles have to
 * be set before frames arrive: with none, each point counts as outside and a frame is emptied.
 */
#include "engine/frame/HybirdViews.h"

#include <cmath>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/util/Log.h"

namespace quarra {

HybirdViews::HybirdViews(int catalogId, SystemParameters* system,
                         LockedRecord<PointCloudParameters>* pointCloudParameters,
                         LockedRecord<FeatureCloudParameters>* featureParameters,
                         LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory)
    : GroupedViews(catalogId, system, pointCloudParameters, featureParameters, parameters, std::move(dataDirectory)) {
  isHybrid_ = true;
}

// The base is borrowed, not owned. Sync reads its views and thin views are built on them, so it
// has to stay alive while this copy is in use.
HybirdViews::HybirdViews(GroupedViews* base, int catalogId, SystemParameters* system,
                         std::filesystem::path dataDirectory)
    : GroupedViews(catalogId, system, base->PointCloudParametersBlock(), base->FeatureParametersBlock(),
                   base->ParametersBlock(), std::move(dataDirectory)),
      baseViews_(base) {
  isHybrid_ = true;
  SkipInitialReset();
}

// The thin views borrow the circles: they go before the members do.
HybirdViews::~HybirdViews() { GroupedViews::Clear(); }

bool HybirdViews::IsInsideRestorative(const float point[3]) const {
  for (const CircleRegion3D& circle : restorativeCircles_)
    if (circle.Contains(point)) return true;
  return false;
}

// Takes a point in view coordinates and moves it into catalog coordinates, which the circles use.
bool HybirdViews::IsInside(const Point& point, const Matrix4x4& pose) const {
  float placed[3];
  pose.TransformPoint(point.x, point.y, point.z, placed);
  return IsInsideRestorative(placed);
}

bool HybirdViews::SetRestorativeRegions(const Circles3D& circles) {
  if (!restorativeCircles_.empty()) {
    QLOG_ERROR("HybirdViews: Restorative region is already set");
    return false;
  }
  // Thin views were given the address of this member, so it is assigned in place and they need no
  // new pointer.
  restorativeCircles_ = circles;
  if (baseViews_) {
    // Files the thin views wrote before held their points inside the new circles.
    for (const auto& [base, thin] : thinViewIndex_)
      if (SingleView* view = FindView(thin)) view->MarkUnsaved();
    return true;
  }
  for (const auto& [index, view] : Views()) {
    if (!view) continue;
    const Matrix4x4 pose = *view->GetPose();
    std::vector<Point*> inside;
    for (Point* p : view->GetPointCloud()->GetPoints())
      if (IsInside(*p, pose)) inside.push_back(p);
    for (Point* p : inside) view->RemovePoint(p);
  }
  // Views stripped of all their points go first, so the loop below freezes and lists only those
  // that remain.
  RemoveEmptyViews();
  lockedViewIds_.clear();
  for (const auto& [index, view] : Views()) {
    view->SetPoseLocked(true);
    lockedViewIds_.push_back(index);
  }
  return true;
}

ThinView* HybirdViews::CreateThinView(SingleView& baseView, std::int32_t& index) {
  std::unique_ptr<ThinView> view;
  try {
    view = std::make_unique<ThinView>(PrototypeView(), &baseView, &restorativeCircles_);
  } catch (const std::exception&) {
    QLOG_ERROR("GroupedViews: Failed to create thin view");
    index = -1;
    return nullptr;
  }
  ThinView* raw = view.get();
  index = AdoptView(std::move(view));
  return raw;
}

void HybirdViews::Sync() {
  if (!baseViews_) return;
  QLOG_INFO("HybirdViews: Syncing restorative views");
  // Both lists are gathered before thinViewIndex_ changes. With base views 1, 2 and 4 and thin
  // views for 1 and 3, added is 2 and 4, and gone is 3. If both are empty, the refinement stays
  // valid.
  std::vector<std::int32_t> added, gone;
  for (const auto& [index, view] : baseViews_->Views())
    if (!thinViewIndex_.count(index)) added.push_back(index);
  for (const auto& [index, thin] : thinViewIndex_)
    if (!baseViews_->FindView(index)) gone.push_back(index);
  if (added.empty() && gone.empty()) return;

  // View points near the rim stay with the base. A radius of 1.5 or less leaves an
  // empty circle rather than wrapping round to a circle of radius 1.5 - r.
  Circles3D reduced = restorativeCircles_;
  for (CircleRegion3D& circle : reduced) {
    // A squared radius of 25 becomes 5 - 1.5 = 3.5, stored as 12.25.
    const float r = std::sqrt(circle.squaredRadius) - 1.5f;
    circle.squaredRadius = r > 0.0f ? r * r : 0.0f;
  }

  for (const std::int32_t t : added) {
    SingleView* base = baseViews_->FindView(t);
    if (!base || base->GetPointCloud()->GetPointCount() == 0) continue;  // tried again next time
    std::int32_t d = -1;
    if (!CreateThinView(*base, d)) continue;
    thinViewIndex_[t] = d;
    std::list<Point> viewPoints;
    baseViews_->GetViewCloud()->GetViewPoints(t, viewPoints);
    for (const Point& p : viewPoints) {
      const float position[3] = {p.x, p.y, p.z};
      if (!InCircleRegions(reduced, position)) GetViewCloud()->Insert(p, d);
    }
    const auto& entries = baseViews_->GetViewImages()->Entries();
    if (const auto it = entries.find(t); it != entries.end())
      for (const ViewImageEntry& entry : it->second) GetViewImages()->AddImageRef(d, entry);
  }
  for (const std::int32_t u : gone) {
    DeleteView(thinViewIndex_[u], true);
    thinViewIndex_.erase(u);
  }
  SetBiteOrientation(baseViews_->GetBiteOrientation());
  SetDirectionMatrix(baseViews_->GetDirectionMatrix());
  SetDirectionScore(baseViews_->GetDirectionScore());
  InvalidateRefinement();
  SetSyncedPointCount(baseViews_->GetPointCount());
}

// Frozen views are skipped, and so are views with no cell in the circles: those keep all their
// points, although these lie outside.
void HybirdViews::ForceViewOptimize() {
  for (const auto& [index, view] : Views()) {
    if (!view || view->IsPoseLocked()) continue;
    PtCloud& cloud = *view->GetPointCloud();
    const Matrix4x4 pose = *view->GetPose();
    if (!PtCloud::AnyCellInRegions(cloud.Root(), cloud.Context().CellSize(), pose, restorativeCircles_)) continue;
    std::vector<Point*> outside;
    for (Point* p : cloud.GetPoints())
      if (!IsInside(*p, pose)) outside.push_back(p);
    for (Point* p : outside) view->RemovePoint(p);
  }
}

void HybirdViews::ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                                    std::vector<float>& weights) {
  if (!baseViews_) {
    GroupedViews::ExportPointArrays(points, colors, weights);
    return;
  }
  // Only thin views enter this set, so the copy's own views are exported with their points inside
  // the circles, in place of the base's points there.
  std::set<std::int32_t> touching;
  for (const auto& [base, thin] : thinViewIndex_) {
    SingleView* view = FindView(thin);
    if (!view) continue;
    PtCloud& cloud = *view->GetPointCloud();
    if (PtCloud::AnyCellInRegions(cloud.Root(), cloud.Context().CellSize(), *view->GetPose(), restorativeCircles_))
      touching.insert(thin);
  }
  quarra::ExportPointArrays(Views(), GetPointCount(), points, colors, weights,
                            [&](std::int32_t view, const Point& placed) {
                              const float position[3] = {placed.x, placed.y, placed.z};
                              return touching.count(view) > 0 && IsInsideRestorative(position);
                            });
}

// Discards held-back changes until one may be reported, so false means the queue has run out, not
// that one change was withheld. Removals and resets pass wherever they lie.
bool HybirdViews::PopChange(ViewPointChange& out) {
  while (GroupedViews::PopChange(out)) {
    if (out.kind == kStatusRemoved || out.kind == kChangeCatalogReset || out.kind == kChangeViewRemoved ||
        restorativeCircles_.empty())
      return true;
    const float position[3] = {out.value.x, out.value.y, out.value.z};
    if (IsInsideRestorative(position)) return true;
  }
  return false;
}

// Works by index rather than pointer, so a frozen view deleted since is simply not found. A copy
// of a base has no frozen views and returns at once.
void HybirdViews::Relock() {
  if (baseViews_) return;
  for (const std::int32_t index : lockedViewIds_)
    if (SingleView* view = FindView(index)) view->SetPoseLocked(true);
}

void HybirdViews::SetLockedRegions(const std::vector<PolygonRegion3D>& regions) {
  GroupedViews::SetLockedRegions(regions);
  Relock();
}

void HybirdViews::ClearLockedRegions() {
  GroupedViews::ClearLockedRegions();
  Relock();
}

// A point is free only if it lies inside a circle and outside the locked regions.
bool HybirdViews::IsPointLocked(const Point& point, const Matrix4x4& pose) const {
  return !IsInside(point, pose) || GroupedViews::IsPointLocked(point, pose);
}

void HybirdViews::DropLockedFramePoints(PtCloud& frameCloud, const Matrix4x4& framePose) {
  std::int32_t inside = 0;
  std::vector<Point*> outside;
  for (Point* p : frameCloud.GetPoints()) {
    if (IsInside(*p, framePose))
      ++inside;
    else
      outside.push_back(p);
  }
  if (inside == 0) {
    frameCloud.Clear();
    return;
  }
  // With 4500 points inside or fewer, the outside points stay in the frame; from 4501 on they are
  // dropped. The base class call that follows removes points by locked region only, so it does not
  // take out the outside points kept here.
  if (inside > kWholeFrameInsideLimit)
    for (Point* p : outside) frameCloud.Remove(p);
  GroupedViews::DropLockedFramePoints(frameCloud, framePose);
}

}  // namespace quarra
