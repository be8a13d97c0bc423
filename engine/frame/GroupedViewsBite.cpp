// GroupedViews: registration of a bite catalog onto an arch catalog. The links between
// bite and arch views are kept in the bite catalog's graph only (view indices are
// process-wide, so they never collide with the bite catalog's own).
#include <algorithm>
#include <vector>

#include "engine/frame/GroupedViews.h"
#include "engine/registration/views/ViewToViewsMatch.h"

namespace quarra {
namespace {

bool HoldsPoints(SingleView* view) { return view && view->GetPointCloud()->GetPointCount() > 0; }

// a x b x c
Matrix4x4 Product(const Matrix4x4& a, const Matrix4x4& b, const Matrix4x4& c) {
  Matrix4x4 m = a;
  m.Multiply(b);
  m.Multiply(c);
  return m;
}

}  // namespace

std::int32_t GroupedViews::MatchViewToViews(GroupedViews& arch, SingleView& view, ViewMatches& matches,
                                            std::int32_t maxCandidates) {
  const std::int32_t runs = quarra::MatchViewToViews(arch.views_, arch.parameters_->Copy(), view, matches, maxCandidates);
  biteRefinements_ += runs;
  return runs;
}

bool GroupedViews::RegisterBiteToArch(GroupedViews& arch, ViewRegistration& result, std::int32_t maxViews) {
  std::lock_guard guard(mutex_);
  result = ViewRegistration{Matrix4x4(), 0.0f, 0};

  // Known links first: the best stored edge from an arch view to a bite view.
  for (const auto& [u, archView] : arch.views_) {
    if (!HoldsPoints(archView.get())) continue;
    const ViewMatchGraph::EdgeMap* edges = matchGraph_->FindNode(u);
    if (!edges) continue;
    for (const auto& [b, edge] : *edges) {
      if (edge.inlierCount == 0 || edge.ErrorPerInlier() > result.ErrorPerInlier()) continue;
      SingleView* biteView = FindView(b);
      if (!HoldsPoints(biteView)) continue;
      result = {Product(*archView->GetPose(), Inverse(edge.pose), Inverse(*biteView->GetPose())), edge.rmsError,
                edge.inlierCount};
    }
  }

  // New links: the oldest bite views first.
  std::vector<std::pair<double, std::int32_t>> byAge;
  for (const auto& [index, view] : views_)
    if (view) byAge.emplace_back(view->Timestamp(), index);
  std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (maxViews >= 0 && static_cast<std::size_t>(maxViews) < byAge.size()) byAge.resize(static_cast<std::size_t>(maxViews));
  for (const auto& [age, index] : byAge) {
    SingleView* view = FindView(index);
    if (!HoldsPoints(view)) continue;
    // Every pair tried before is seeded, so it is not tried again.
    ViewMatches matches;
    if (const ViewMatchGraph::EdgeMap* edges = matchGraph_->FindNode(index))
      for (const auto& [u, edge] : *edges)
        if (HoldsPoints(arch.FindView(u))) matches[u] = edge;
    MatchViewToViews(arch, *view, matches, maxViews < 0 ? -1 : 10);
    for (const auto& [u, r] : matches) {
      const ViewRegistration* stored = matchGraph_->FindEdge(index, u);
      if (!stored || stored->ErrorPerInlier() > r.ErrorPerInlier()) matchGraph_->SetEdge(index, u, r);
      if (r.inlierCount != 0 && r.ErrorPerInlier() < result.ErrorPerInlier())
        result = {Product(*arch.FindView(u)->GetPose(), r.pose, Inverse(*view->GetPose())), r.rmsError, r.inlierCount};
    }
  }
  return result.inlierCount != 0;
}

}  // namespace quarra
