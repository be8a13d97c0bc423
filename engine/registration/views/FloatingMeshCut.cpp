/*
 * Finds detached pieces of a surface and removes the scan points nearest to them. A welded copy is
 * labelled by connected component, each component is judged by size and shape, and the unlocked
 * views are then searched in parallel against one shared tree. The labels, the tree and the vertex
 * array all refer to that welded copy, so it must stay unchanged after labelling.
 */
#include "engine/registration/views/FloatingMeshCut.h"

#include <vector>

#include "engine/core/cloud/KDtree.h"
#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/registration/views/SingleView.h"

namespace quarra {
namespace {
constexpr float kWeldTolerance = 0.3f * 0.05f;
constexpr float kNearestRadius = 3.0f * 0.3f;
constexpr std::size_t kSmallComponentVertices = 100;
}  // namespace

bool FloatingMeshCut::Run(const Mesh& surface, float ratio, const ViewMap& views, const PointRemoval& remove) {
  Mesh welded = surface;
  MeshPostProcessingPool pool(&welded);
  MergeCloseVertices(pool, kWeldTolerance);
  pool.ReleaseTables();
  const std::int32_t components = pool.GetIslandCount();
  const std::int32_t* labels = pool.GetIslandLabels();
  if (components <= 1 || !labels) return true;

  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(components));
  for (auto& list : members) list.reserve(1024);
  for (std::int32_t v = 0; v < welded.GetVertexCount(); ++v)
    if (labels[v] >= 0 && labels[v] < components) members[static_cast<std::size_t>(labels[v])].push_back(v);
  std::size_t largest = 0;
  for (const auto& list : members) largest = std::max(largest, list.size());
  // The product is truncated: with a largest component of 1001 vertices and a ratio of 0.25 the
  // threshold is 250, so a component of 250 stays.
  const auto threshold = static_cast<std::size_t>(static_cast<float>(largest) * ratio);
  std::vector<std::uint8_t> floating(members.size(), 0);
  bool any = false;
  for (std::size_t c = 0; c < members.size(); ++c) {
    const std::size_t count = members[c].size();
    // The shape test runs only for components below the threshold with more than 100 vertices.
    floating[c] = count < threshold && (count <= kSmallComponentVertices || !IsCurvedPatch(pool, members[c]));
    any = any || floating[c];
  }
  if (!any) return true;

  std::vector<SingleView*> selected;
  for (const auto& [index, view] : views)
    if (view && !view->IsPoseLocked()) selected.push_back(view.get());
  // The nearest-vertex index is built once, before the threads share it; they query
  // the tree itself, without the pool's lock around every query.
  pool.BuildKDtree();
  const KDtree* tree = pool.GetKDtree();
  if (!tree || tree->Empty()) return true;
  const float* vertices = welded.GetVertices();
  const long long n = static_cast<long long>(selected.size());
#pragma omp parallel for schedule(static)
  for (long long k = 0; k < n; ++k) {
    SingleView* view = selected[static_cast<std::size_t>(k)];
    const Matrix4x4 pose = *view->GetPose();
    PtCloud* cloud = view->GetPointCloud();
    // Points are collected first and removed after the loop, so the cloud does not change under
    // its iterator.
    std::vector<Point*> doomed;
    for (auto it = cloud->Begin(); !(it == cloud->End()); it.Next()) {
      Point* p = it.Current();
      float position[3];
      pose.TransformPoint(p->x, p->y, p->z, position);
      const float* nearest = tree->SearchNearest(position, kNearestRadius * kNearestRadius);
      // The search returns a pointer into the vertex array, three floats per vertex, so the offset
      // divided by 3 is the vertex index. Points with no vertex in range are kept.
      if (nearest && floating[static_cast<std::size_t>(labels[(nearest - vertices) / 3])]) doomed.push_back(p);
    }
#pragma omp critical(odx_floating_cut)
    {
      // The callback is shared by all threads, so removals run one thread at a time.
      for (Point* p : doomed) remove(view, p);
    }
  }
  return true;
}

}  // namespace quarra
