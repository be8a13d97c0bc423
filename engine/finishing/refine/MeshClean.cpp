/*
 * Cleans a mesh in two separate runs, each working through a MeshPostProcessingPool built over the
 * mesh being changed. CleanMesh takes it through a fixed series of removals, hole cleaning, hole
 * filling and smoothing. BoundaryCleaning fills holes, then has SectorControlPoints pick border
 * vertices, OrientControlPoints put them in loop order and LinkAndRemove cut between neighbours in
 * that order. These three hand vertex numbers to each other, so nothing may renumber the mesh
 * between the picking and the cut. Both runs catch std::bad_alloc and return false.
 */
#include "engine/finishing/refine/MeshClean.h"

#include <cmath>
#include <deque>
#include <map>
#include <new>
#include <utility>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/HoleBoundaryClean.h"
#include "engine/finishing/holes/HoleFiller.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {

bool CleanMesh(Mesh& mesh, const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions) {
  if (mesh.GetVertexCount() <= 0 || mesh.GetFaceCount() <= 0) return true;
  try {
    MeshPostProcessingPool pool(&mesh);
    RemoveNaNVertices(pool);
    RemoveNonManifoldEdges(pool);
    RemoveNonManifoldVertices(pool);
    // The region flags are taken afresh before each island removal: the removals
    // before it renumber the vertices.
    const auto protect = [&]() -> const std::uint8_t* {
      return parameters.skipEraseUnconnectedComponentsInRegion ? pool.FlagVerticesInRegions(regions) : nullptr;
    };
    RemoveMinorIslands(pool, protect());
    RemoveSmallIslands(pool, 250, false, nullptr, nullptr, 0);
    // Null stands both for the option being off and for an empty region list, so the two hole
    // steps see a pointer only when there is a region to respect.
    const std::vector<PolygonRegion3D>* holeRegions =
        parameters.skipHoleCleanerInRegion && !regions.empty() ? &regions : nullptr;
    // HoleBoundaryClean and HoleFiller take the mesh itself, not the pool, so the pool's tables
    // are dropped around them. Tables kept across such a step would describe triangles that have
    // since changed.
    pool.ReleaseTables();
    HoleBoundaryClean(&mesh).HoleBoundaryCleanRun(false, holeRegions);
    pool.ReleaseTables();
    RemoveMinorIslands(pool, protect());
    RemoveNonManifoldVertices(pool);
    pool.ReleaseTables();
    HoleFiller filler(&mesh);
    // Scales channels from 0..255 to 0..1, so 51 becomes 0.2.
    filler.SetColour(parameters.holeFillingColor[0] / 255.0f, parameters.holeFillingColor[1] / 255.0f,
                     parameters.holeFillingColor[2] / 255.0f);
    if (!filler.FillHolesRefined(-0.15f, true, holeRegions)) return false;
    pool.ReleaseTables();
    RemoveDuplicateTriangles(pool);
    SmoothBilateral(pool, 0.1f, 0.02f, 0.3f);
    RemoveFoldedEdges(pool);
    return true;
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::MeshClean: Memory allocation failed");
    return false;
  }
}

namespace RefineMent {

// atan2 gives -π..π, so adding 2π keeps the product positive (about 67.5 to 202.5) and the
// remainder brings it back to 0..134. For (0, 1) the angle is a quarter turn: 135 × 1.25 = 168.75,
// floor 168, sector 33.
int BoundarySector(float x, float y) {
  constexpr float kTwoPi = 6.2831853f;
  const float s = std::floor(static_cast<float>(kBoundarySectors) / kTwoPi * (std::atan2(y, x) + kTwoPi));
  const int sector = static_cast<int>(s) % kBoundarySectors;
  return sector < 0 ? sector + kBoundarySectors : sector;
}

// A triangle between sectors 3 and 4 goes to 3. One across the seam has lo 0 and hi 134 and goes
// to 134, which keeps it apart from the triangles between sectors 0 and 1.
int CrossingTriangleSector(int lo, int hi) { return lo == 0 && hi == kBoundarySectors - 1 ? hi : lo; }

std::vector<std::int32_t> SectorControlPoints(MeshPostProcessingPool& pool) {
  std::vector<std::int32_t> points;
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return points;
  const std::uint8_t* border = pool.GetBoundaryFlags();
  if (!border) return points;
  const std::int32_t n = mesh->GetVertexCount();
  const float* p = mesh->GetVertices();
  std::vector<int> sector(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) sector[v] = BoundarySector(p[3 * v], p[3 * v + 1]);

  using Edge = std::pair<std::int32_t, std::int32_t>;
  // One map per sector boundary. Key and value are the two edges of one triangle that cross the
  // boundary, each stored under the other, so a walk can enter the triangle from either side.
  std::vector<std::map<Edge, Edge>> crossings(kBoundarySectors);
  const std::int32_t* f = mesh->GetFaces();
  for (std::int32_t t = 0; t < mesh->GetFaceCount(); ++t) {
    const std::int32_t c[3] = {f[3 * t], f[3 * t + 1], f[3 * t + 2]};
    const int s[3] = {sector[c[0]], sector[c[1]], sector[c[2]]};
    if (s[0] == s[1] && s[1] == s[2]) continue;
    const int lo = std::min({s[0], s[1], s[2]}), hi = std::max({s[0], s[1], s[2]});
    auto& map = crossings[static_cast<std::size_t>(CrossingTriangleSector(lo, hi))];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t h = c[k], g = c[(k + 2) % 3], l = c[(k + 1) % 3];
      // Holds only when h is the lone corner in its sector, so both g-h and h-l cross. A triangle
      // with corners in three different sectors records nothing.
      if (sector[g] != sector[l]) continue;
      map[{g, h}] = {h, l};
      map[{h, l}] = {g, h};
    }
  }
  // Begins the round at the first sector without crossings, so that a gap in the arch falls at the
  // ends of the sequence and not in its middle. If every sector has crossings, it begins at 0.
  int start = 0;
  for (int s = 0; s < kBoundarySectors; ++s) {
    if (crossings[static_cast<std::size_t>(s)].empty()) {
      start = s;
      break;
    }
  }
  std::deque<std::int32_t> ordered;
  for (int i = 0; i < kBoundarySectors; ++i) {
    auto& map = crossings[static_cast<std::size_t>((start + i) % kBoundarySectors)];
    int bestSteps = -1;
    std::int32_t bestFirst = -1, bestSecond = -1;
    while (!map.empty()) {
      std::deque<Edge> queue;
      const Edge seed = map.begin()->first;
      queue.push_back(seed);
      // The seed and its reverse send the walk both ways along the strip of triangles. With entry
      // {7,8} -> {8,9}, popping {7,8} queues {9,8}, the direction in which the neighbouring
      // triangle holds that edge.
      queue.push_back({seed.second, seed.first});
      int steps = 0;
      std::int32_t first = -1, second = -1;
      while (!queue.empty()) {
        const Edge e = queue.front();
        queue.pop_front();
        auto found = map.find(e);
        if (found != map.end()) {
          // Copied before the erase, which destroys the map node it comes from. Erasing both
          // entries counts the triangle once and lets the outer loop finish.
          const Edge to = found->second;
          queue.push_back({to.second, to.first});
          map.erase(found);
          map.erase(to);
          ++steps;
          continue;
        }
        // No triangle continues from this edge, so the strip ends here. The end counts only if one
        // of the edge's vertices is on the border.
        std::int32_t end = -1;
        if (border[e.first]) {
          end = e.first;
        } else if (border[e.second]) {
          end = e.second;
        }
        if (end < 0) continue;
        if (first < 0) {
          first = end;
        } else {
          second = end;
        }
      }
      // Only the strip with the most triangles supplies points; on a tie the one walked first
      // stays.
      if (steps > bestSteps) {
        bestSteps = steps;
        bestFirst = first;
        bestSecond = second;
      }
    }
    // Pushing the two ends to opposite sides of the deque makes the sequence run out along one
    // side and back along the other.
    if (bestFirst >= 0) ordered.push_back(bestFirst);
    if (bestSecond >= 0) ordered.push_front(bestSecond);
  }
  points.assign(ordered.begin(), ordered.end());
  return points;
}

// Walks the border loops and emits the flagged vertices as they come: points {9, 2, 5} on a loop
// 2, 9, 5 give 2, 9, 5. A point on no extracted loop drops out. If the flags cannot be allocated,
// the points come back in their given order.
std::vector<std::int32_t> OrientControlPoints(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& points) {
  std::vector<std::int32_t> out;
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return out;
  std::vector<std::uint8_t> flagged;
  try {
    flagged.assign(static_cast<std::size_t>(mesh->GetVertexCount()), 0);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::OrientControlPoints: memory allocation failed");
    return points;
  }
  for (std::int32_t v : points) flagged[static_cast<std::size_t>(v)] = 1;
  std::vector<std::vector<std::int32_t>> loops;
  BoundaryLoopCollector(mesh, false, true).ExtractLoops(loops);
  for (const auto& loop : loops)
    for (std::int32_t v : loop)
      if (flagged[static_cast<std::size_t>(v)]) out.push_back(v);
  return out;
}

void LinkAndRemove(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& points) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh || points.empty()) return;
  // Removals are only marked while the paths are walked; the mesh changes once at the end, so the
  // numbers in `points` stay valid throughout.
  std::vector<std::uint8_t> keep;
  try {
    keep.assign(static_cast<std::size_t>(mesh->GetVertexCount()), 1);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::LinkAndRemove: Memory allocation failed");
    return;
  }
  const ConnectionLists* triangles = pool.GetTrConnections();
  if (!triangles) {
    QLOG_ERROR("quarra::RefineMent::LinkAndRemove: Memory allocation failed");
    return;
  }
  const float* p = mesh->GetVertices();
  const std::int32_t* f = mesh->GetFaces();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::int32_t h = points[i], l = points[(i + 1) % points.size()];
    const float* ph = p + 3 * static_cast<std::size_t>(h);
    const float* pl = p + 3 * static_cast<std::size_t>(l);
    const float d = std::sqrt((ph[0] - pl[0]) * (ph[0] - pl[0]) + (ph[1] - pl[1]) * (ph[1] - pl[1]) +
                              (ph[2] - pl[2]) * (ph[2] - pl[2]));
    ShortestPathMap tree;
    // The search is given five times the straight distance as its limit; a pair whose end is not
    // in the tree is skipped without a cut.
    FindShortestPath(pool, tree, h, l, 5.0f * d);
    auto reached = tree.find(l);
    if (reached == tree.end()) continue;
    // Follows predecessors from l back towards h. The count test comes first because tree[u] would
    // insert a missing entry.
    for (std::int32_t u = l; tree.count(u) && tree[u].predecessor >= 0;) {
      const std::int32_t w = tree[u].predecessor;
      for (std::int32_t t : (*triangles)[u]) {
        const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
        int k = 0;
        while (k < 3 && c[k] != u) ++k;
        // Matches the edge only in the direction u to w, which picks one side of the path. For
        // triangle (4, 9, 2) with u = 9 and w = 2, k is 1 and vertex 4 is marked.
        if (k == 3 || c[(k + 1) % 3] != w) continue;
        keep[static_cast<std::size_t>(c[(k + 2) % 3])] = 0;  // the triangle's third vertex
        break;
      }
      u = w;
    }
  }
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
  RemoveNonManifoldVertices(pool);
  RemoveNonManifoldEdges(pool);
}

bool BoundaryCleaning(Processor& processor, Mesh* mesh) {
  if (!mesh) return false;
  if (mesh->GetVertexCount() <= 0 || mesh->GetFaceCount() <= 0) return true;
  bool result = true;
  try {
    processor.mesh = mesh;
    processor.pool.reset();
    processor.pool = std::make_unique<MeshPostProcessingPool>(mesh);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::BoundaryCleaning: Memory allocation failed");
    processor.mesh = nullptr;
    return false;
  }
  MeshPostProcessingPool& pool = *processor.pool;
  try {
    // A stop request skips steps but is no failure: the result stays true and the mesh keeps what
    // was done so far.
    if (!IsRefineStopRequested(__FILE__, __LINE__)) {
      RemoveNonManifoldEdges(pool);
      RemoveNonManifoldVertices(pool);
      pool.ReleaseTables();
      result = HoleFiller(mesh).FillHolesRefined(-0.15f, true, nullptr);
      pool.ReleaseTables();
      if (result) RemoveMinorIslands(pool, nullptr);
    }
    if (result) {
      std::vector<std::int32_t> points;
      if (!IsRefineStopRequested(__FILE__, __LINE__)) points = SectorControlPoints(pool);
      if (!IsRefineStopRequested(__FILE__, __LINE__)) points = OrientControlPoints(pool, points);
      if (!IsRefineStopRequested(__FILE__, __LINE__) && !points.empty()) LinkAndRemove(pool, points);
      if (!IsRefineStopRequested(__FILE__, __LINE__)) RemoveMinorIslands(pool, nullptr);
    }
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::BoundaryCleaning: Memory allocation failed");
    result = false;
  }
  // Reached after an exception in the steps above as well, so the processor keeps no pool over a
  // mesh it does not own.
  processor.pool.reset();
  processor.mesh = nullptr;
  return result;
}

}  // namespace RefineMent
}  // namespace quarra
