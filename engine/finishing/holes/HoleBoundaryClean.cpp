/*
 * Marks vertices on short mesh paths between loop vertices that lie far apart along the border,
 * then removes them from the mesh. CleanLoop does the marking for one loop, clearing flags in a
 * keep array shared by all loops; RunOnAllLoops and HoleBoundaryCleanRun feed it loops from
 * BoundaryLoopCollector. Only HoleBoundaryCleanRun changes the mesh, once, after the last loop.
 */
#include "engine/finishing/holes/HoleBoundaryClean.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/PatchGeometry.h"

namespace quarra {

// Tests every pair of sampled loop vertices, step apart, in both directions, so one strip can add
// two cuts. The distances are reset for each seed; keep is only ever cleared, so marks from
// earlier loops survive.
void HoleBoundaryClean::CleanLoop(const std::vector<std::int32_t>& v, std::uint8_t* keep,
                                  std::vector<BoundaryCut>& cuts, std::int32_t step, float* distances,
                                  std::int32_t* predecessors) {
  if (!mesh_ || step <= 0) return;
  const std::int64_t n = static_cast<std::int64_t>(v.size());
  const std::int32_t vertices = mesh_->GetVertexCount();
  const float* positions = mesh_->GetVertices();
  const auto arcEdge = [&](std::int64_t k) {
    return patch::Distance(positions + 3 * static_cast<std::size_t>(v[static_cast<std::size_t>(k % n)]),
                           positions + 3 * static_cast<std::size_t>(v[static_cast<std::size_t>((k + 1) % n)]));
  };
  for (std::int64_t i = 0; i < n; i += step) {
    const std::int32_t seed = v[static_cast<std::size_t>(i)];
    std::fill(distances, distances + vertices, kNoDistance);
    distances[seed] = 0.0f;
    PropagateDistances(pool_, distances, radius_, predecessors, &seed, 1);
    for (std::int64_t j = 0; j < n; j += step) {
      const std::int32_t t = v[static_cast<std::size_t>(j)];
      if (!(std::fabs(distances[t] - kNoDistance) > 0.0001f)) continue;
      std::int64_t lo = std::min(i, j), hi = std::max(i, j);
      // With n = 10, i = 1 and j = 8 the span 7 exceeds 5, so it becomes 8 to 11: the edges 8-9,
      // 9-0 and 0-1. arcEdge wraps the index.
      if (hi - lo > n / 2) {  // the other way round passes fewer loop vertices
        const std::int64_t oldLo = lo;
        lo = hi;
        hi = n + oldLo;
      }
      float arc = 0.0f;
      for (std::int64_t k = lo; k < hi; ++k) arc += arcEdge(k);
      // The strict lower bound also rejects the seed as its own target, whose arc is 0, even when
      // lowFactor_ is 0.
      if (!(radius_ * lowFactor_ < arc && arc < radius_ * highFactor_)) continue;
      for (std::int32_t w = t; w != -1; w = predecessors[w]) keep[w] = 0;
      keep[seed] = 0;
      cuts.push_back({seed, t, distances[t]});
    }
  }
}

// The caller must fill keep beforehand, as only zeros are written here. The outer border is
// cleaned too, because ExtractLoops makes no selection.
void HoleBoundaryClean::RunOnAllLoops(std::uint8_t* keep, std::vector<BoundaryCut>& cuts, std::int32_t step,
                                      float* distances, std::int32_t* predecessors) {
  if (!mesh_ || !keep || !distances || !predecessors) return;
  std::vector<std::vector<std::int32_t>> loops;
  BoundaryLoopCollector(mesh_, false, true).ExtractLoops(loops);
  for (const auto& loop : loops) CleanLoop(loop, keep, cuts, step, distances, predecessors);
}

void HoleBoundaryClean::HoleBoundaryCleanRun(bool skipLargest, const std::vector<PolygonRegion3D>* regions) {
  if (!mesh_ || mesh_->GetVertexCount() <= 0) return;
  std::vector<HolePatch> holes;
  BoundaryLoopCollector(mesh_, false, true).CollectHoles(holes, regions);
  const std::size_t n = static_cast<std::size_t>(mesh_->GetVertexCount());
  std::vector<std::uint8_t> keep;
  std::vector<float> distances;
  std::vector<std::int32_t> predecessors;
  try {
    keep.assign(n, 1);
    distances.resize(n);
    predecessors.resize(n);
  } catch (const std::bad_alloc&) {
    // Nothing is cut without the work arrays: the mesh stays as it is.
    QLOG_ERROR("quarra::HoleBoundaryClean::HoleBoundaryCleanRun: memory allocation failed");
    return;
  }
  // Largest here means most loop vertices, while CollectHoles orders by extent, so it need not be
  // the first hole. On a tie the earlier one wins.
  std::size_t largest = 0;
  for (std::size_t h = 1; h < holes.size(); ++h) {
    if (holes[h].loop.size() > holes[largest].loop.size()) largest = h;
  }
  std::vector<BoundaryCut> cuts;
  for (std::size_t h = 0; h < holes.size(); ++h) {
    if (skipLargest && h == largest) continue;
    if (h == largest) {
      // SetParameters overwrites the object's own settings, so values set by the caller do not
      // affect this run and are gone after it.
      SetParameters(2.0f, 2.0f, 5.0f);
    } else {
      SetParameters(2.0f, 0.0f, 1000000.0f);
    }
    CleanLoop(holes[h].loop, keep.data(), cuts, 3, distances.data(), predecessors.data());
  }
  // The mesh is cut only now because the loops hold vertex indices of the uncut mesh.
  pool_.KeepTrianglesByVertexFlags(keep.data(), mesh_, false);
}

}  // namespace quarra
