/*
 * Locates the handles of a mesh by repeated halving, then removes them in one of two ways. The
 * search starts from the caller's mesh, wrapped without ownership, and queues the halves that
 * still carry handles; a piece that no cut divides cleanly becomes an island. One route drops the
 * vertices inside small island boxes, the other thins large islands to rings and matches their
 * vertices back by position. Both require a manifold mesh, gather flags over the islands first and
 * rewrite the mesh once at the end, since the flags use its original numbering.
 */
#include "engine/finishing/handles/MeshIslandProcess.h"

#include <algorithm>
#include <deque>
#include <new>
#include <omp.h>
#include <utility>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/handles/MeshHandles.h"
#include "engine/finishing/refine/MeshSimplication.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {

namespace {

// The scopes reach the log as function names, and two of them are also formatted into the message
// text that the tests count.
constexpr const char* kIslandProcessScope = "quarra::RefineMent::MeshIslandProcess";
constexpr const char* kRemoveIslandsScope = "quarra::RefineMent::RemoveMeshIslands";
constexpr const char* kMarkRingScope = "quarra::RefineMent::Processor::MarkCategoryRing";
constexpr const char* kRemoveCategoryScope = "quarra::RefineMent::Processor::RemoveCategoryMesh";

// Islands of this many vertices or fewer are cut out whole; larger ones are first
// eroded to a ring around their handle.
constexpr std::int32_t kWholeIslandVertices = 499;
// Holds per island; an erosion stopped by this cap still counts as marked, only with a thicker
// ring.
constexpr std::int32_t kMaxRingRemovals = 5000;
// Compared after the island has been shrunk, so a bigger one passes if cropping brings it to
// 10,000 vertices or fewer.
constexpr std::int32_t kMaxRingVertices = 10000;
// In mesh units. Pieces have their own vertex numbering, so position is the link back to the mesh.
constexpr float kMatchRadius = 0.001f;
// At exactly 20,000 vertices SerialBelowLimit leaves the thread count alone, while the loops in
// MeshIslandProcess still run serially.
constexpr std::int32_t kParallelVertices = 20000;

// The caller passes its own __LINE__, as one expanded in here would be the same for every message.
template <typename... Args>
void WarnIn(const char* scope, int line, spdlog::format_string_t<Args...> text, Args&&... args) {
  log::Get()->log(spdlog::source_loc{__FILE__, line, scope}, spdlog::level::warn, text, std::forward<Args>(args)...);
}

// The search works through thousands of small pieces with the pool's operations,
// each a parallel loop: below the limit a piece is handled on the calling thread
// alone, so no team waits for a thread the system has descheduled.
class SerialBelowLimit {
 public:
  explicit SerialBelowLimit(std::int64_t vertices) : serial_(vertices < kParallelVertices) {
    if (!serial_) return;
    saved_ = omp_get_max_threads();
    // Affects parallel regions this thread starts later; the destructor restores the old value
    // even when bad_alloc leaves the scope.
    omp_set_num_threads(1);
  }
  ~SerialBelowLimit() {
    if (serial_) omp_set_num_threads(saved_);
  }
  SerialBelowLimit(const SerialBelowLimit&) = delete;
  SerialBelowLimit& operator=(const SerialBelowLimit&) = delete;

 private:
  bool serial_;
  int saved_ = 1;
};

// Bounds are inclusive, so a vertex exactly on a cutting plane belongs to the lower side.
bool InBox(const float* q, const float min[3], const float max[3]) {
  return min[0] <= q[0] && q[0] <= max[0] && min[1] <= q[1] && q[1] <= max[1] && min[2] <= q[2] && q[2] <= max[2];
}

bool HasSurface(const Mesh& mesh) { return mesh.GetVertexCount() > 0 && mesh.GetFaceCount() > 0; }

// Flags the triangles of `mesh` whose three corners match island vertices; returns
// how many are flagged.
std::int32_t FlagCategoryTriangles(Mesh& mesh, const std::vector<MeshPiece>& islands, std::vector<std::uint8_t>& remove) {
  MeshPostProcessingPool pool(&mesh);
  // Shared by all islands, so a triangle whose corners match vertices of different islands is
  // flagged too.
  std::vector<std::uint8_t> collected(static_cast<std::size_t>(mesh.GetVertexCount()), 0);
  std::vector<VertexMatch> matches;
  for (const MeshPiece& island : islands) {
    if (!island.mesh) continue;
    FindNearestVerticesOfMesh(pool, island.mesh.get(), matches, kMatchRadius);
    for (const VertexMatch& m : matches) collected[static_cast<std::size_t>(m.vertex)] = 1;
  }
  const std::int32_t faces = mesh.GetFaceCount();
  const std::int32_t* f = mesh.GetFaces();
  remove.assign(static_cast<std::size_t>(faces), 0);
  std::int32_t count = 0;
  for (std::int32_t t = 0; t < faces; ++t) {
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    if (collected[c[0]] && collected[c[1]] && collected[c[2]]) {
      remove[t] = 1;
      ++count;
    }
  }
  return count;
}

}  // namespace

// The empty deleter keeps the shared_ptr from freeing the caller's mesh, which must outlive the
// piece; edits through the piece change that mesh.
MeshPiece WrapMesh(Mesh& mesh) {
  MeshPiece piece;
  piece.mesh = std::shared_ptr<Mesh>(&mesh, [](Mesh*) {});
  piece.handles = CountHandles(mesh);
  piece.ownsMesh = false;
  return piece;
}

std::pair<MeshPiece, MeshPiece> SplitPiece(const MeshPiece& piece) {
  MeshPiece first, second;
  first.mesh = std::make_shared<Mesh>();
  second.mesh = std::make_shared<Mesh>();
  if (!piece.mesh || piece.mesh->GetVertexCount() <= 0) return {first, second};
  Mesh& mesh = *piece.mesh;
  const SerialBelowLimit serial(mesh.GetVertexCount());
  float min[3], max[3];
  mesh.GetBoundingBox(min, max);
  int axes[3] = {0, 1, 2};
  // Stable, so axes of equal extent keep the order x, y, z.
  std::stable_sort(axes, axes + 3, [&](int a, int b) { return max[a] - min[a] > max[b] - min[b]; });
  const std::int32_t n = mesh.GetVertexCount();
  const float* p = mesh.GetVertices();
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(n));
  MeshPostProcessingPool source(&mesh);
  for (int axis : axes) {
    for (float fraction : {0.5f, 0.35f, 0.65f}) {
      float halfMax[3] = {max[0], max[1], max[2]};
      // On an axis from 2 to 12 the planes fall at 7, then 5.5, then 8.5.
      halfMax[axis] = min[axis] + fraction * (max[axis] - min[axis]);
      for (std::int32_t v = 0; v < n; ++v) inside[v] = InBox(p + 3 * static_cast<std::size_t>(v), min, halfMax);
      source.KeepTrianglesByVertexFlags(inside.data(), first.mesh.get(), false);
      source.KeepTrianglesByVertexFlags(inside.data(), second.mesh.get(), true);
      for (Mesh* half : {first.mesh.get(), second.mesh.get()}) {
        MeshPostProcessingPool pool(half);
        // A cut can leave triangles that touch in a single vertex, which would fail the manifold
        // test below. The repair comes before the count so that the numbers describe the meshes
        // returned.
        RemoveNonManifoldVertices(pool);
      }
      const std::int32_t a = CountHandles(*first.mesh), b = CountHandles(*second.mesh);
      // A plane through a handle opens it and changes the sum. For a piece with 2 handles, 1 + 1
      // and 2 + 0 pass, 1 + 0 does not.
      if (a + b != piece.handles) continue;
      if (!HasSurface(*first.mesh) || !HasSurface(*second.mesh)) continue;
      if (IsManifoldMesh(*first.mesh) && IsManifoldMesh(*second.mesh)) {
        first.handles = a;
        second.handles = b;
        return {first, second};
      }
      if (IsRefineStopRequested(__FILE__, __LINE__)) break;
    }
  }
  // Zero on both sides is the failure signal. The meshes may still hold the last trial cut, so
  // callers must go by the counts.
  first.handles = second.handles = 0;
  return {first, second};
}

bool FindIslands(Mesh& mesh, std::int32_t handles, bool checkStop, std::vector<MeshPiece>& islands) {
  islands.clear();
  std::deque<MeshPiece> work;
  MeshPiece whole;
  whole.mesh = std::shared_ptr<Mesh>(&mesh, [](Mesh*) {});
  whole.handles = handles;
  whole.ownsMesh = false;
  work.push_back(std::move(whole));
  while (!work.empty()) {
    if (checkStop && IsRefineStopRequested(__FILE__, __LINE__)) return false;
    MeshPiece piece = std::move(work.front());
    work.pop_front();
    auto [a, b] = SplitPiece(piece);
    // Given a positive starting count, queued pieces all have handles, so the 0 + 0 of a failed
    // split cannot equal the piece's count. If the very first split fails, the island is the
    // caller's own mesh, with ownsMesh false.
    if (a.handles + b.handles != piece.handles) {
      islands.push_back(std::move(piece));
      continue;
    }
    // Halves without handles are dropped. Three handles may split into 2 + 1 and the 2 into 1 + 1,
    // giving three islands; handles that no plane parts stay together in one.
    if (a.handles > 0) work.push_back(std::move(a));
    if (b.handles > 0) work.push_back(std::move(b));
  }
  return true;
}

void ShrinkAroundHandles(Mesh& island) {
  const SerialBelowLimit serial(island.GetVertexCount());
  {
    MeshPostProcessingPool pool(&island);
    RemoveMinorIslands(pool);
  }
  // Counted after the minor components are gone, because every later trial must match this number.
  const std::int32_t handles = CountHandles(island);
  float box[6];
  island.GetBoundingBox(box, box + 3);
  Mesh work(island);
  // Box sides in turn: minimum x, maximum x, minimum y, maximum y.
  constexpr int kSides[4] = {0, 3, 1, 4};
  bool moving[4] = {true, true, true, true};
  while (moving[0] || moving[1] || moving[2] || moving[3]) {
    // A side stops for good at its first failure. With x from 0 to 3.5 and the handles intact, the
    // sides reach 1 and 2.5, then the lower one 2; the next steps, to 1.5 and 3, would cross, so
    // both stop.
    for (int s = 0; s < 4; ++s) {
      if (!moving[s]) continue;
      const int side = kSides[s], axis = side % 3;
      float trial[6];
      std::copy(box, box + 6, trial);
      trial[side] += side < 3 ? 1.0f : -1.0f;
      bool stands = trial[axis] < trial[axis + 3];
      if (stands) {
        // The crop runs on a copy, so a failed trial leaves work and box as they were.
        Mesh candidate(work);
        MeshPostProcessingPool pool(&candidate);
        CropByBox(pool, trial, false);
        RemoveNonManifoldVertices(pool);
        stands = CountHandles(candidate) == handles;
        if (stands) {
          work = std::move(candidate);
          std::copy(trial, trial + 6, box);
        }
      }
      if (!stands) moving[s] = false;
    }
  }
  // Peel whole border rings while the handles stay. A mesh without border vertices
  // has nothing to peel (the loop would never end on a closed surface).
  for (;;) {
    const std::int32_t n = work.GetVertexCount();
    if (n <= 0) break;
    Mesh candidate(work);
    MeshPostProcessingPool pool(&candidate);
    const std::uint8_t* border = pool.GetBoundaryFlags();
    if (!border) break;
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
    bool any = false;
    for (std::int32_t v = 0; v < n; ++v) {
      keep[v] = border[v] ? 0 : 1;
      any = any || border[v];
    }
    if (!any) break;
    pool.KeepTrianglesByVertexFlags(keep.data(), &candidate, false);
    // With handles to keep, a candidate peeled down to nothing counts 0 and is rejected here.
    if (CountHandles(candidate) != handles) break;
    work = std::move(candidate);
  }
  island = std::move(work);
}

namespace RefineMent {

// Erodes the island in place, so callers pass a mesh of which they need only the ring afterwards.
int Processor::MarkCategoryRing(Mesh* island, std::int32_t maxRemovals) {
  if (!island) return -1;
  try {
    ShrinkAroundHandles(*island);
    if (island->GetVertexCount() > kMaxRingVertices) {
      WarnIn(kMarkRingScope, __LINE__, "quarra::RefineMent::Processor::MarkCategoryRing | Fail to mark large isolated mesh.");
      return -1;
    }
    const SerialBelowLimit serial(island->GetVertexCount());
    MeshPostProcessingPool pool(island);
    std::deque<std::int32_t> queue;
    std::vector<std::uint8_t> queued;
    // Starts over from the current border, since a removal rewrites the island and old indices no
    // longer apply. The flags in queued match the queue throughout, because rotating a vertex
    // keeps it in.
    const auto refill = [&] {
      queue.clear();
      const std::int32_t n = std::max(island->GetVertexCount(), 0);
      queued.assign(static_cast<std::size_t>(n), 0);
      const std::uint8_t* border = pool.GetBoundaryFlags();
      if (!border) return;
      for (std::int32_t v = 0; v < n; ++v)
        if (border[v]) {
          queue.push_back(v);
          queued[v] = 1;
        }
    };
    refill();
    std::int32_t removals = 0;
    std::size_t moved = 0;
    std::vector<std::uint8_t> keep;
    while (!queue.empty() && removals < maxRemovals) {
      const std::int32_t v = queue.front();
      const ConnectionLists* neighbours = pool.GetVtConnections();
      if (!neighbours) break;
      int inQueue = 0;
      for (std::int32_t w : (*neighbours)[v]) inQueue += queued[static_cast<std::size_t>(w)];
      // Exactly two border neighbours mark a plain stretch of border. With more, the vertex may
      // touch another stretch, and taking it out could sever the ring.
      if (inQueue == 2) {
        keep.assign(static_cast<std::size_t>(island->GetVertexCount()), 1);
        keep[static_cast<std::size_t>(v)] = 0;
        pool.KeepTrianglesByVertexFlags(keep.data(), island, false);
        ++removals;
        moved = 0;
        refill();
        continue;
      }
      queue.pop_front();
      queue.push_back(v);
      // Counts vertices turned down in a row: with 5 queued, the fifth means a full pass without a
      // removal. Without this exit the queue would rotate forever.
      if (++moved >= queue.size()) break;
    }
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN(kMarkRingScope, "memory allocation failed");
    return -1;
  }
  return 1;
}

void Processor::RemoveCategoryMesh(Mesh* mesh, const std::vector<MeshPiece>& islands) {
  if (!mesh || !HasSurface(*mesh)) return;
  try {
    std::vector<std::uint8_t> remove;
    if (FlagCategoryTriangles(*mesh, islands, remove) == 0) return;
    // The last argument inverts the flags, so the flagged triangles are the ones that leave.
    MeshPostProcessingPool(mesh).KeepTrianglesByFlags(remove.data(), mesh, true);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN(kRemoveCategoryScope, "memory allocation failed");
  }
}

bool MeshIslandProcess(Mesh& mesh, float vertexFraction, float boxVolume) {
  if (!IsManifoldMesh(mesh)) {
    WarnIn(kIslandProcessScope, __LINE__, "{} mesh is not Manifold!", kIslandProcessScope);
    return false;
  }
  const std::int32_t handles = CountHandles(mesh);
  if (handles <= 0) return true;
  try {
    std::vector<MeshPiece> islands;
    FindIslands(mesh, handles, false, islands);
    const std::int32_t n = mesh.GetVertexCount();
    const float* p = mesh.GetVertices();
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(n), 1);
    bool removed = false;
    for (const MeshPiece& island : islands) {
      float min[3], max[3];
      island.mesh->GetBoundingBox(min, max);
      const float volume = (max[0] - min[0]) * (max[1] - min[1]) * (max[2] - min[2]);
      // The negated comparison also skips a NaN volume. A flat box has volume 0 and passes any
      // positive limit.
      if (!(volume < boxVolume)) continue;
      std::int64_t inside = 0;
#pragma omp parallel for reduction(+ : inside) if (n > kParallelVertices)
      // Counts vertices of the whole mesh, as any other surface passing through the box is removed
      // along with the island.
      for (std::int32_t v = 0; v < n; ++v) inside += InBox(p + 3 * static_cast<std::size_t>(v), min, max) ? 1 : 0;
      // With 20,000 vertices and a fraction of 0.25, a box holding 5,000 is left alone and one
      // holding 4,999 is cleared.
      if (static_cast<double>(inside) >= static_cast<double>(vertexFraction) * n) continue;
#pragma omp parallel for if (n > kParallelVertices)
      // Each iteration writes its own byte, so no lock is needed; a vector<bool> would pack flags
      // into shared words and race.
      for (std::int32_t v = 0; v < n; ++v)
        if (InBox(p + 3 * static_cast<std::size_t>(v), min, max)) keep[v] = 0;
      removed = true;
    }
    if (removed) MeshPostProcessingPool(&mesh).KeepTrianglesByVertexFlags(keep.data(), &mesh, false);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN(kIslandProcessScope, "memory allocation failed");
  }
  return true;
}

int RemoveMeshIslands(Mesh* mesh) {
  if (!mesh || !IsManifoldMesh(*mesh)) return -1;
  const std::int32_t handles = CountHandles(*mesh);
  if (handles <= 0) return 1;
  try {
    std::vector<MeshPiece> islands;
    if (!FindIslands(*mesh, handles, true, islands)) return -1;
    for (MeshPiece& island : islands) {
      // An island that is the whole mesh is marked on a copy, whatever its size:
      // cutting it unmarked would take every triangle of the mesh.
      const bool whole = !island.ownsMesh;
      if (whole) {
        // Marking edits its argument, and the caller's mesh must stay intact for the -1 returns
        // below.
        island.mesh = std::make_shared<Mesh>(*mesh);
        island.ownsMesh = true;
      }
      if (!whole && island.mesh->GetVertexCount() <= kWholeIslandVertices) continue;
      if (Processor::MarkCategoryRing(island.mesh.get(), kMaxRingRemovals) < 0) return -1;
      if (IsRefineStopRequested(__FILE__, __LINE__)) return -1;
    }
    std::vector<std::uint8_t> remove;
    const std::int32_t cut = FlagCategoryTriangles(*mesh, islands, remove);
    // Overlapping islands count a triangle once, so the comparison is exact. A closed thin torus
    // that could not be eroded ends here.
    if (cut >= mesh->GetFaceCount()) {
      WarnIn(kRemoveIslandsScope, __LINE__, "{} | Cutting the islands would leave no triangle; the mesh is kept.",
             kRemoveIslandsScope);
      return -1;
    }
    if (cut > 0) MeshPostProcessingPool(mesh).KeepTrianglesByFlags(remove.data(), mesh, true);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN(kRemoveIslandsScope, "memory allocation failed");
    return -1;
  }
  return 1;
}

}  // namespace RefineMent
}  // namespace quarra
