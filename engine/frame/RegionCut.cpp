#include "engine/frame/RegionCut.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/frame/CatalogManagment.h"
#include "engine/frame/GroupedViews.h"

namespace quarra {

bool RegionCut::Cut(int catalog, const PolygonRegion3D& region) {
  if (region.polygon.size() <= 2) return false;
  Box2D box{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  for (const Point2f& p : region.polygon) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  if (!CutPoints(catalog, region, box)) return false;
  polygons_[catalog].push_back(region);
  return true;
}

bool RegionCut::CutPoints(int catalog, const PolygonRegion3D& region, const Box2D& box) {
  GroupedViews* views = catalogs_.Find(catalog);
  if (views == nullptr) return false;
  struct Selection {
    std::int32_t id;
    SingleView* view;
    std::vector<Point*> points;
  };
  std::vector<Selection> selections;
  for (const auto& [id, view] : views->Views())
    if (view && view->GetPointCloud() != nullptr) selections.push_back({id, view.get(), {}});

  const std::int64_t count = static_cast<std::int64_t>(selections.size());
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < count; ++i) {
    Selection& s = selections[static_cast<std::size_t>(i)];
    Matrix4x4 toPlane = region.projection;
    toPlane.Multiply(*s.view->GetPose());
    for (Point* p : s.view->GetPointCloud()->GetPoints()) {
      if (p == nullptr) continue;
      const float at[3] = {p->x, p->y, p->z};
      const Point2f q = ProjectToPlane(toPlane, at);
      if (box.Contains(q) && PointInPolygon(region.polygon, q)) s.points.push_back(p);
    }
  }

  Step step;
  std::int64_t total = 0;
  for (Selection& s : selections) {  // ascending view id
    if (s.points.empty()) continue;
    const std::int32_t before = s.view->GetPointCloud()->GetPointCount();
    Removal removal{s.id, {}};
    const std::int32_t removed = views->RemoveViewPoints(s.id, s.points, &removal.points);
    if (removed < 1) continue;
    total += removed;
    step.push_back(std::move(removal));
    views->ScaleImageBrightness(1.0f - static_cast<float>(removed) / static_cast<float>(before));
  }
  // A step that removed nothing would pair later undos with the wrong polygons.
  if (total == 0) return false;
  history_[catalog].push_back(std::move(step));
  return true;
}

bool RegionCut::Undo(int catalog) {
  auto found = history_.find(catalog);
  if (found == history_.end() || found->second.empty()) return false;
  GroupedViews* views = catalogs_.Find(catalog);
  if (views == nullptr) return false;
  // One record after the other: the views of a catalog share one point pool.
  for (const Removal& removal : found->second.back()) {
    SingleView* view = views->FindView(removal.view);
    if (view == nullptr || view->GetPointCloud() == nullptr) continue;
    const std::int32_t before = view->GetPointCloud()->GetPointCount();
    for (auto p = removal.points.rbegin(); p != removal.points.rend(); ++p) views->InsertViewPoint(view, *p);
    const float factor =
        before > 0 ? static_cast<float>(removal.points.size()) / static_cast<float>(before) + 1.0f : 1.0f;
    views->ScaleImageBrightness(factor);
  }
  found->second.pop_back();
  auto recorded = polygons_.find(catalog);
  if (recorded != polygons_.end() && !recorded->second.empty()) recorded->second.pop_back();
  return true;
}

int RegionCut::CutCount(int catalog) { return static_cast<int>(history_[catalog].size()); }

void RegionCut::GetCutRegions(int catalog, std::vector<PolygonRegion3D>& out) const {
  auto found = polygons_.find(catalog);
  if (found != polygons_.end()) out.insert(out.end(), found->second.begin(), found->second.end());
}

void RegionCut::ClearHistory(int catalog) {
  if (auto h = history_.find(catalog); h != history_.end()) h->second.clear();
  if (auto p = polygons_.find(catalog); p != polygons_.end()) p->second.clear();
}

void RegionCut::ClearAll() {
  history_.clear();
  polygons_.clear();
}

}  // namespace quarra
