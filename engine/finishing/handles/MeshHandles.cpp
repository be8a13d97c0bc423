#include "engine/finishing/handles/MeshHandles.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"

namespace quarra {

namespace {

// Small meshes are tested on the calling thread: the island search tests thousands of
// small pieces, and a team per call costs more than the test.
constexpr std::int32_t kParallelVertices = 20000;

// Position of `centre` in triangle t (0..2), or -1.
int CornerOf(const std::int32_t* f, std::int32_t t, std::int32_t centre) {
  const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
  if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return -1;
  for (int k = 0; k < 3; ++k)
    if (c[k] == centre) return k;
  return -1;
}

// Walks the fan of `centre` both ways from the vertex that follows it in its first
// triangle; passes when the two walks reach every triangle of the fan.
bool FanIsManifold(const std::int32_t* f, std::int32_t centre, const std::int32_t* triangles,
                   std::int32_t count, std::vector<std::uint8_t>& marked) {
  marked.assign(static_cast<std::size_t>(count), 0);
  std::int32_t fan = 0;
  std::int32_t first = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    if (CornerOf(f, triangles[i], centre) < 0) {
      marked[i] = 1;  // repeated corner: not part of the fan, nothing to reach
      continue;
    }
    ++fan;
    if (first < 0) first = i;
  }
  if (fan == 0) return true;
  const std::int32_t* c0 = f + 3 * static_cast<std::size_t>(triangles[first]);
  const std::int32_t start = c0[(CornerOf(f, triangles[first], centre) + 1) % 3];
  // step +1: triangles in which the current vertex follows the centre, on to the one
  // before it; step -1 the other way round.
  for (int step : {1, -1}) {
    std::int32_t current = start;
    for (bool moved = true; moved;) {
      moved = false;
      for (std::int32_t i = 0; i < count; ++i) {
        if (marked[i]) continue;
        const std::int32_t* c = f + 3 * static_cast<std::size_t>(triangles[i]);
        const int k = CornerOf(f, triangles[i], centre);
        if (c[(k + 3 + step) % 3] != current) continue;
        marked[i] = 1;
        current = c[(k + 3 - step) % 3];
        moved = true;
        break;
      }
    }
  }
  return std::all_of(marked.begin(), marked.end(), [](std::uint8_t m) { return m != 0; });
}

}  // namespace

bool IsManifoldMesh(const Mesh& mesh) {
  const std::int32_t n = mesh.GetVertexCount();
  if (n <= 0 || !mesh.GetVertices()) return true;
  Mesh& work = const_cast<Mesh&>(mesh);  // the pool only reads it here
  MeshPostProcessingPool pool(&work);
  const ConnectionLists* lists = pool.GetTrConnections();
  if (!lists) return false;
  const std::int32_t* f = mesh.GetFaces();
  const std::int32_t valence = MaxValence(*lists);
  std::atomic<bool> manifold{true};
#pragma omp parallel if (n > kParallelVertices)
  {
    std::vector<std::uint8_t> marked;
    marked.reserve(static_cast<std::size_t>(valence));
#pragma omp for schedule(dynamic, 1024)
    for (std::int32_t v = 0; v < n; ++v) {
      if (!manifold.load(std::memory_order_relaxed)) continue;
      const auto list = (*lists)[v];
      const std::int32_t count = static_cast<std::int32_t>(list.size());
      if (count == 0) continue;
      if (!FanIsManifold(f, v, list.data(), count, marked)) manifold.store(false, std::memory_order_relaxed);
    }
  }
  return manifold.load();
}

std::int32_t CountHandles(const Mesh& mesh) {
  Mesh& work = const_cast<Mesh&>(mesh);  // neither the pool nor the collector edits it
  MeshPostProcessingPool pool(&work);
  const std::int32_t v = std::max(mesh.GetVertexCount(), 0);
  const std::int32_t f = std::max(mesh.GetFaceCount(), 0);
  std::int32_t neighbourSum = 0;
  std::int32_t components = 0;
  if (pool.GetUsableMesh()) {
    const ConnectionLists* neighbours = pool.GetVtConnections();
    if (neighbours)
      for (std::int32_t i = 0; i < v; ++i) neighbourSum += static_cast<std::int32_t>((*neighbours)[i].size());
    components = pool.GetIslandCount();
  }
  const std::int32_t e = neighbourSum / 2;
  std::int32_t h = 0;
  if (f > 0) {
    std::vector<std::vector<std::int32_t>> loops;
    BoundaryLoopCollector(&work, false, true).ExtractLoops(loops);
    // Every loop but the outer one (the collector's hole selection without regions
    // and shape filter).
    h = std::max(static_cast<std::int32_t>(loops.size()) - 1, 0);
  }
  return components - (h + f + v - e + 1) / 2;
}

}  // namespace quarra
