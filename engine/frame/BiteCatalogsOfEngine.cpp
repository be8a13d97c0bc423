/*
 * Lets the bite registration work on the engine's catalogs through ids. Each call looks its
 * catalog up again; for an unknown id reads give an identity pose, zero, null or an empty list,
 * and writes do nothing. Data is converted between the engine's types and the bite code's on the
 * way. Two kinds of helper object outlive a call and stay owned here: the latest direction view
 * source and one entry adapter per requested id.
 */
#include "engine/frame/BiteCatalogsOfEngine.h"

namespace quarra {
namespace {

// A catalog as the entry centre reads it, looked up on every call.
class GroupedViewsBiteCatalog final : public BiteCatalog {
 public:
  // Holds the id and not a catalog pointer, so a catalog that is gone later reads as an identity
  // pose with no points.
  GroupedViewsBiteCatalog(CatalogManagment& catalogs, int id) : catalogs_(catalogs), id_(id) {}
  Matrix4x4 GetPose() const override {
    const GroupedViews* c = catalogs_.Find(id_);
    return c ? c->GetRegistrationMatrix() : Matrix4x4();
  }
  // `count` is reset but `sum` is only added to, so the caller must zero `sum` first. Coordinates
  // are summed as the view clouds hold them, with neither view nor catalog pose applied.
  void SumViewPoints(double sum[3], std::int64_t& count) const override {
    count = 0;
    const GroupedViews* c = catalogs_.Find(id_);
    if (!c) return;
    for (const auto& [index, view] : c->Views()) {
      if (!view) continue;
      PtCloud* cloud = view->GetPointCloud();
      for (std::int32_t i = 0; i < cloud->GetPointCount(); ++i) {
        const Point* p = cloud->GetPoint(i);
        if (!p) continue;
        sum[0] += p->x, sum[1] += p->y, sum[2] += p->z;
        ++count;
      }
    }
  }

 private:
  CatalogManagment& catalogs_;
  int id_;
};

}  // namespace

const ArchViewSource* BiteCatalogsOfEngine::DirectionViews(int id) {
  GroupedViews* catalog = catalogs_.Find(id);
  // There is one slot: the next call, for whatever id, destroys the source returned before, so a
  // caller must finish with one catalog before asking for another.
  views_ = catalog ? std::make_unique<GroupedViewsArchSource>(*catalog) : nullptr;
  return views_.get();
}

void BiteCatalogsOfEngine::SetDirection(int id, const Matrix4x4& transform, float score) {
  if (GroupedViews* catalog = catalogs_.Find(id)) {
    catalog->SetDirectionMatrix(transform);
    catalog->SetDirectionScore(score);
  }
}

Matrix4x4 BiteCatalogsOfEngine::GetPose(int id) const {
  const GroupedViews* catalog = catalogs_.Find(id);
  return catalog ? catalog->GetRegistrationMatrix() : Matrix4x4();
}

void BiteCatalogsOfEngine::SetPose(int id, const Matrix4x4& pose) {
  if (GroupedViews* catalog = catalogs_.Find(id)) catalog->SetRegistrationMatrix(pose);
}

std::vector<BitePoint> BiteCatalogsOfEngine::GetContactPoints(int id) const {
  std::vector<BitePoint> out;
  const GroupedViews* catalog = catalogs_.Find(id);
  if (!catalog) return out;
  std::vector<GroupedViews::ContactPoint> points;
  catalog->GetContactPoints(points);
  for (const GroupedViews::ContactPoint& p : points) out.push_back({p.x, p.y, p.z});
  return out;
}

void BiteCatalogsOfEngine::SetContactPoints(int id, const std::vector<BitePoint>& points) {
  GroupedViews* catalog = catalogs_.Find(id);
  if (!catalog) return;
  std::vector<GroupedViews::ContactPoint> stored;
  for (const BitePoint& p : points) stored.push_back({p[0], p[1], p[2]});
  catalog->SetContactPoints(stored);
}

float BiteCatalogsOfEngine::ErrorScale(int id) const {
  const GroupedViews* catalog = catalogs_.Find(id);
  // Gives 0 both for an unknown id and for a catalog without a parameter block, so callers have to
  // cope with a zero scale.
  return catalog && catalog->ParametersBlock() ? catalog->ParametersBlock()->Copy().slot4 : 0.0f;
}

std::vector<BiteViewInfo> BiteCatalogsOfEngine::Views(int id) const {
  std::vector<BiteViewInfo> out;
  const GroupedViews* catalog = catalogs_.Find(id);
  if (!catalog) return out;
  const ViewImages* images = catalog->GetViewImages();
  for (const auto& [index, view] : catalog->Views()) {
    // Slots without a view are passed over, so the result can be shorter than the catalog's view
    // list.
    if (!view) continue;
    BiteViewInfo info;
    info.index = index;
    info.pose = *view->GetPose();
    info.holdsPoints = view->GetPointCloud()->GetPointCount() > 0;
    // Without an image store no view counts as having a record.
    info.hasViewRecord = images != nullptr && images->Entries().count(index) > 0;
    // The number of frames in the view serves as its score.
    info.score = static_cast<float>(view->FrameCount());
    out.push_back(info);
  }
  return out;
}

std::vector<BiteViewLink> BiteCatalogsOfEngine::Links(int biteId, int jawId) const {
  std::vector<BiteViewLink> out;
  const GroupedViews* bite = catalogs_.Find(biteId);
  const GroupedViews* jaw = catalogs_.Find(jawId);
  // The matches come from the bite's graph; the jaw is only asked which views it owns.
  if (!bite || !jaw || !bite->GetMatchGraph()) return out;
  // The graph keeps every edge both ways: from a jaw view to the bite views, and back.
  const ViewMatchGraph& graph = *bite->GetMatchGraph();
  for (const auto& [jawView, edges] : graph.Nodes()) {
    // The graph can hold views of other catalogs too, so both ends are checked: the outer node
    // must be a jaw view and the edge must lead to a bite view.
    if (!jaw->FindView(jawView)) continue;
    for (const auto& [biteView, edge] : edges) {
      if (!bite->FindView(biteView)) continue;
      // The result needs the pose from bite view to jaw view, which is the edge opposite to the
      // one being walked. If that edge is absent, the walked edge's pose is inverted. Error and
      // count come from the walked edge in both cases.
      const ViewRegistration* back = graph.FindEdge(biteView, jawView);
      Matrix4x4 relative = back ? back->pose : edge.pose;
      if (!back) relative.Invert();
      out.push_back({biteView, jawView, relative, edge.rmsError, edge.inlierCount});
    }
  }
  return out;
}

void BiteCatalogsOfEngine::InsertViewPoints(int id, std::int32_t view, bool withPose, PtCloud& target) const {
  const GroupedViews* catalog = catalogs_.Find(id);
  if (!catalog) return;
  const Matrix4x4 transform = withPose ? catalog->GetRegistrationMatrix() : Matrix4x4();
  // kAllViews selects the whole catalog; another value matches one view index, and an index that
  // is not there inserts nothing.
  for (const auto& [index, v] : catalog->Views())
    if (v && (view == kAllViews || view == index)) v->ExportPoints(target, transform, 0, false);
}

bool BiteCatalogsOfEngine::RegisterCatalog(int sourceId, int targetId, std::int32_t maxViews, BiteRegistration& out) {
  // Cleared first, so a failed lookup does not leave the caller an earlier result.
  out = BiteRegistration{};
  GroupedViews* source = catalogs_.Find(sourceId);
  GroupedViews* target = catalogs_.Find(targetId);
  if (!source || !target) return false;
  ViewRegistration result;
  const bool ok = source->RegisterBiteToArch(*target, result, maxViews);
  // Filled even when the registration fails, so the return value decides whether `out` may be
  // used.
  out = {result.pose, result.rmsError, result.inlierCount};
  return ok;
}

const BiteCatalog* BiteCatalogsOfEngine::EntryCatalog(int id) {
  // Checked before entries_[id], which would otherwise add an empty slot for an unknown id.
  if (!Exists(id)) return nullptr;
  std::unique_ptr<BiteCatalog>& entry = entries_[id];
  // Made on the first request and reused, so repeated calls return the same pointer; the adapter
  // reads the catalog afresh and needs no update when that changes.
  if (!entry) entry = std::make_unique<GroupedViewsBiteCatalog>(catalogs_, id);
  return entry.get();
}

}  // namespace quarra
