/*
 * Finds mesh defects and rebuilds the mesh without them. Most repairs mark vertices or triangles
 * with bytes, 1 to keep and 0 to drop, read from the mesh and the pool's connection tables or
 * KD-tree, and hand the bytes to one of the pool's keep primitives. Repeated triangles are handled
 * apart, by swapping in a new face array. Table and tree pointers are fetched anew in each repair
 * and must not be used after the mesh is rebuilt. Searches run partly in parallel: threads write
 * separate bytes or their own scratch slot, and shared containers are filled inside a critical
 * section.
 */
#include "engine/core/mesh/MeshRepairs.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <new>
#include <set>

#include "engine/core/memory/LibraryHeap.h"
#include "engine/core/util/Log.h"
#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/util/ProcessCritical.h"
#include "engine/core/geometry/TriangleIntersection.h"

namespace quarra {
namespace {

// The index is widened before multiplying, because 3 * t would overflow 32 bits from t =
// 715,827,883 on.
const std::int32_t* Triangle(const Mesh& mesh, std::int32_t t) {
  return mesh.GetFaces() + 3 * static_cast<std::size_t>(t);
}
const float* Position(const Mesh& mesh, std::int32_t v) {
  return mesh.GetVertices() + 3 * static_cast<std::size_t>(v);
}

// Position of v among the corners of f: the first corner equal to it.
int CornerOf(const std::int32_t* f, std::int32_t v) { return f[0] == v ? 0 : f[1] == v ? 1 : 2; }

// Returns false for a zero-area triangle, and the negated test also catches a NaN length. In both
// cases out holds the unnormalised vector and must not be used as a normal.
bool UnitNormal(const float* a, const float* b, const float* c, float out[3]) {
  FaceVector(a, b, c, out);
  const float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  if (!(len > 0)) return false;
  for (int i = 0; i < 3; ++i) out[i] /= len;
  return true;
}

std::int32_t CountZeros(const std::vector<std::uint8_t>& flags) {
  return static_cast<std::int32_t>(std::count(flags.begin(), flags.end(), 0));
}

}  // namespace

// The prefix counts are lowered before the rebuild, while flags and faces still use the old
// numbering. With counts (4, 2), triangles 0 1 2 and 1 2 3, and NaN in vertex 0, one triangle and
// one vertex are lost, leaving (3, 1).
void RemoveNaNVertices(MeshPostProcessingPool& pool, std::int32_t* prefixCounts) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const std::int32_t n = mesh->GetVertexCount();
  const std::int32_t m = std::max(mesh->GetFaceCount(), 0);
  // Bytes rather than vector<bool>, whose packed bits would make neighbouring writes from
  // different threads a data race.
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static)
  for (std::int32_t v = 0; v < n; ++v) {
    const float* p = Position(*mesh, v);
    flags[v] = !(std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]));
  }
  if (prefixCounts) {
    std::int32_t& v0 = prefixCounts[0];
    std::int32_t& t0 = prefixCounts[1];
    std::int32_t lostTriangles = 0, lostVertices = 0;
    // The bound copes with a caller's prefix that is larger than the mesh.
    for (std::int32_t t = 0; t < std::min(t0, m); ++t) {
      const std::int32_t* f = Triangle(*mesh, t);
      lostTriangles += !flags[f[0]] || !flags[f[1]] || !flags[f[2]];
    }
    for (std::int32_t v = 0; v < std::min(v0, n); ++v) lostVertices += !flags[v];
    t0 -= lostTriangles;
    v0 -= lostVertices;
  }
  pool.KeepTrianglesByVertexFlags(flags.data(), mesh, false);
}

// Judges corners by position, not index, so two separate vertices at one place also make a
// triangle degenerate. A thin triangle whose corners are well apart stays, as does one whose
// comparisons fail because of NaN.
void RemoveDegenerateTriangles(MeshPostProcessingPool& pool) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const std::int32_t m = std::max(mesh->GetFaceCount(), 0);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(m));
  // The test is a box, not a distance: corners 0.0009 apart on all three axes match although they
  // are about 0.00156 apart in space.
  const auto same = [&](std::int32_t a, std::int32_t b) {
    const float* p = Position(*mesh, a);
    const float* q = Position(*mesh, b);
    return std::fabs(p[0] - q[0]) < 0.001f && std::fabs(p[1] - q[1]) < 0.001f &&
           std::fabs(p[2] - q[2]) < 0.001f;
  };
#pragma omp parallel for schedule(static)
  for (std::int32_t t = 0; t < m; ++t) {
    const std::int32_t* f = Triangle(*mesh, t);
    flags[t] = !(same(f[0], f[1]) || same(f[0], f[2]) || same(f[1], f[2]));
  }
  pool.KeepTrianglesByFlags(flags.data(), mesh, false);
}

// Sorting the corners gives all windings of a triangle one key. For (0,1,2), (2,0,1), (1,0,3) the
// second finds the first's key, both flags go to 0 and one triangle remains. A third copy clears
// its own flag and the first's again, which changes nothing. The mesh is touched only after all
// allocations have succeeded, so running out of memory leaves it as it was.
void RemoveDuplicateTriangles(MeshPostProcessingPool& pool) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const std::int32_t m = std::max(mesh->GetFaceCount(), 0);
  std::int32_t* kept = nullptr;
  std::int32_t count = 0;
  try {
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(m), 1);
    std::map<std::array<std::int32_t, 3>, std::int32_t> first;
    for (std::int32_t t = 0; t < m; ++t) {
      const std::int32_t* f = Triangle(*mesh, t);
      std::array<std::int32_t, 3> key = {f[0], f[1], f[2]};
      std::sort(key.begin(), key.end());
      const auto [it, inserted] = first.emplace(key, t);
      if (!inserted) flags[t] = flags[it->second] = 0;
    }
    count = static_cast<std::int32_t>(std::count(flags.begin(), flags.end(), 1));
    // With nothing repeated, the faces and the pool's tables stay valid and are left alone.
    if (count == m) return;
    // When no triangle survives, kept stays null and the swap is made with a count of 0.
    if (count > 0) {
      kept = LibraryAllocateArray<std::int32_t>(3 * static_cast<std::size_t>(count));
      if (!kept) throw std::bad_alloc();
    }
    std::int32_t* to = kept;
    for (std::int32_t t = 0; t < m; ++t)
      if (flags[t]) to = std::copy_n(Triangle(*mesh, t), 3, to);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::RemoveDuplicateTriangles",
               "memory allocation failed");
    return;
  }
  // The vertex-triangle table refers to triangles by their old numbers, so it must go before the
  // faces change.
  pool.ReleaseTrConnections();
  // This relies on the swap leaving the mesh's former array in kept, since the next statement
  // releases whatever kept holds.
  mesh->SwapFaces(count, kept);
  LibraryRelease(kept);
}

// An edge is looked at from its higher-numbered end, so it is not judged from both sides. The loop
// is serial on purpose: once a fold clears two vertices, their other edges are skipped, so the
// result depends on visiting order.
void RemoveFoldedEdges(MeshPostProcessingPool& pool) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const ConnectionLists* vt = pool.GetVtConnections();
  const ConnectionLists* tr = pool.GetTrConnections();
  if (!vt || !tr) return;
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(n), 1);
  for (std::int32_t v = 0; v < n; ++v) {
    for (const std::int32_t u : (*vt)[v]) {
      // Tested inside the loop because the previous neighbour may just have cleared v.
      if (!flags[v]) break;
      if (u >= v || !flags[u]) continue;
      std::int32_t shared[2];
      int found = 0;
      for (const std::int32_t t : (*tr)[v]) {
        const std::int32_t* f = Triangle(*mesh, t);
        if (f[0] != u && f[1] != u && f[2] != u) continue;
        // Two slots are enough, while found keeps counting, so an edge with three or more
        // triangles is recognised and skipped without writing past the array. A border edge, with
        // one triangle, is skipped too.
        if (found < 2) shared[found] = t;
        ++found;
      }
      if (found != 2) continue;
      float n0[3], n1[3];
      const std::int32_t* a = Triangle(*mesh, shared[0]);
      const std::int32_t* b = Triangle(*mesh, shared[1]);
      if (!UnitNormal(Position(*mesh, a[0]), Position(*mesh, a[1]), Position(*mesh, a[2]), n0) ||
          !UnitNormal(Position(*mesh, b[0]), Position(*mesh, b[1]), Position(*mesh, b[2]), n1))
        continue;
      // A dot product of -0.95 is an angle of about 162 degrees between the normals, so the two
      // faces lie within about 18 degrees of being folded flat onto each other.
      if (n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2] < -0.95f) flags[v] = flags[u] = 0;
    }
  }
  pool.KeepTrianglesByVertexFlags(flags.data(), mesh, false);
}

// Used to size the per-thread scratch slots, so it must cover the longest list. The floor of 8
// keeps the slots non-empty even for an empty table.
std::int32_t MaxValence(const ConnectionLists& vertexTriangles) {
  std::int32_t longest = 8;
  for (std::int32_t v = 0; v < vertexTriangles.ListCount(); ++v)
    longest = std::max(longest, vertexTriangles.Count(v));
  return longest;
}

// At v, a triangle has a next corner and a previous corner, and a consistently wound neighbour
// across an edge names the same vertex the other way round. Take (v,7,3), (7,v,4) and (7,v,5): the
// first has next 7, the other two have previous 7, so l is 2 and v gets 0. Two triangles that both
// have next 7 are not counted as partners. A vertex without triangles gets 1.
void FlagNonManifoldEdges(MeshPostProcessingPool& pool, std::uint8_t* flags,
                          std::int32_t maxValence) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* tr = mesh ? pool.GetTrConnections() : nullptr;
  if (!tr || !flags) return;
  const std::int32_t n = mesh->GetVertexCount();
  // Raising the argument to the real maximum keeps a too small value from letting one thread's
  // slot run into the next.
  maxValence = std::max(maxValence, MaxValence(*tr));
  std::vector<std::int32_t> scratch;
  try {
    // Allocated before the parallel loop, since an exception may not leave an OpenMP region. On
    // failure the flags stay as the caller set them.
    scratch.resize(static_cast<std::size_t>(omp_get_max_threads()) * maxValence);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::FlagNonManifoldEdges", "Memory allocation failed");
    return;
  }
#pragma omp parallel for schedule(dynamic, 256)
  // The work per vertex grows with the square of its triangle count, hence dynamic scheduling.
  for (std::int32_t v = 0; v < n; ++v) {
    const auto list = (*tr)[v];
    const std::int32_t k = static_cast<std::int32_t>(list.size());
    std::int32_t* corner = scratch.data() + static_cast<std::size_t>(omp_get_thread_num()) * maxValence;
    for (std::int32_t i = 0; i < k; ++i) corner[i] = CornerOf(Triangle(*mesh, list[i]), v);
    const auto next = [&](std::int32_t i) { return Triangle(*mesh, list[i])[(corner[i] + 1) % 3]; };
    const auto prev = [&](std::int32_t i) { return Triangle(*mesh, list[i])[(corner[i] + 2) % 3]; };
    bool manifold = true;
    for (std::int32_t j = 0; j < k && manifold; ++j) {
      std::int32_t l = 0, mm = 0;
      for (std::int32_t i = 0; i < k; ++i) {
        if (i == j) continue;
        l += prev(i) == next(j);
        mm += next(i) == prev(j);
      }
      manifold = l <= 1 && mm <= 1;
    }
    flags[v] = manifold ? 1 : 0;
  }
}

namespace {

// Flags every vertex 1, lets `find` clear the ones to remove, removes them with their
// triangles and returns their number. Starting all kept means a search that cannot
// run removes nothing.
template <typename Find>
std::int32_t RemoveFlaggedVertices(MeshPostProcessingPool& pool, Find find) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* tr = mesh ? pool.GetTrConnections() : nullptr;
  if (!tr) return 0;
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(mesh->GetVertexCount()), 1);
  find(flags.data(), MaxValence(*tr));
  pool.KeepTrianglesByVertexFlags(flags.data(), mesh, false);
  return CountZeros(flags);
}

}  // namespace

std::int32_t RemoveNonManifoldEdges(MeshPostProcessingPool& pool) {
  return RemoveFlaggedVertices(pool, [&](std::uint8_t* flags, std::int32_t valence) {
    FlagNonManifoldEdges(pool, flags, valence);
  });
}

// Works in rounds. A vertex's live triangles, those with all three corners still flagged 1, are
// walked from edge to edge, and the vertex is marked for removal if some are not reached. Removal
// takes triangles away from its neighbours, so these become the next round's candidates. Flags do
// not change during a round, which makes the result independent of thread timing. A round that
// continues clears at least one flag, so the loop ends.
void FindNonManifoldVertices(MeshPostProcessingPool& pool, std::uint8_t* flags,
                             std::int32_t maxValence) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* tr = mesh ? pool.GetTrConnections() : nullptr;
  if (!tr || !flags) return;
  const std::int32_t n = mesh->GetVertexCount();
  maxValence = std::max(maxValence, MaxValence(*tr));
  const std::size_t threads = static_cast<std::size_t>(omp_get_max_threads());
  std::vector<std::uint8_t> visitedAll;
  std::vector<std::int32_t> activeAll;
  std::vector<std::int32_t> candidates;
  try {
    visitedAll.resize(threads * maxValence);
    activeAll.resize(threads * maxValence);
    candidates.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::FindNonManifoldVertices",
               "Memory allocation failed");
    return;
  }
  std::fill(flags, flags + n, 1);
  for (std::int32_t v = 0; v < n; ++v) candidates[v] = v;
  std::set<std::int32_t> remove, again;
  while (!candidates.empty()) {
    remove.clear();
    again.clear();
    const std::int32_t count = static_cast<std::int32_t>(candidates.size());
#pragma omp parallel for schedule(dynamic, 256)
    for (std::int32_t c = 0; c < count; ++c) {
      const std::int32_t v = candidates[c];
      // A vertex can be both removed and listed as a neighbour of another removed one; it is
      // skipped here in the next round.
      if (flags[v] != 1) continue;
      const std::size_t slot = static_cast<std::size_t>(omp_get_thread_num()) * maxValence;
      std::uint8_t* visited = visitedAll.data() + slot;
      std::int32_t* active = activeAll.data() + slot;
      std::int32_t k = 0;
      for (const std::int32_t t : (*tr)[v]) {
        const std::int32_t* f = Triangle(*mesh, t);
        if (flags[f[0]] == 1 && flags[f[1]] == 1 && flags[f[2]] == 1) active[k++] = t;
      }
      // A vertex that has lost all its triangles, or never had one, keeps its flag of 1.
      if (k == 0) continue;
      std::fill(visited, visited + k, 0);
      const auto next = [&](std::int32_t i) {
        const std::int32_t* f = Triangle(*mesh, active[i]);
        return f[(CornerOf(f, v) + 1) % 3];
      };
      const auto prev = [&](std::int32_t i) {
        const std::int32_t* f = Triangle(*mesh, active[i]);
        return f[(CornerOf(f, v) + 2) % 3];
      };
      // Round the fan one way from the first triangle, then the other way.
      for (std::int32_t e = next(0);;) {
        std::int32_t i = 0;
        while (i < k && (visited[i] || next(i) != e)) ++i;
        if (i == k) break;
        visited[i] = 1;
        e = prev(i);
      }
      // The second walk is needed for an open fan whose first triangle is in the middle. With
      // (v,2,3), (v,3,4), (v,1,2), the first walk takes 2, 3, 4 and visits two triangles; this one
      // starts at 2 again and reaches the third. Each step marks a triangle, so neither walk can
      // circle for ever.
      for (std::int32_t d = next(0);;) {
        std::int32_t i = 0;
        while (i < k && (visited[i] || prev(i) != d)) ++i;
        if (i == k) break;
        visited[i] = 1;
        d = next(i);
      }
      // Something left unvisited, such as a further triangle (v,8,9) in a separate fan or one
      // wound the other way, condemns the vertex.
      if (std::find(visited, visited + k, 0) == visited + k) continue;
      InProcessCritical([&] {
        remove.insert(v);
        for (std::int32_t i = 0; i < k; ++i) {
          if (flags[next(i)] == 1) again.insert(next(i));
          if (flags[prev(i)] == 1) again.insert(prev(i));
        }
      });
    }
    if (remove.empty()) break;
    // Cleared after the parallel loop, so that no thread sees a neighbour vanish in mid-round.
    for (const std::int32_t v : remove) flags[v] = 0;
    candidates.assign(again.begin(), again.end());
  }
}

std::int32_t RemoveNonManifoldVertices(MeshPostProcessingPool& pool) {
  return RemoveFlaggedVertices(pool, [&](std::uint8_t* flags, std::int32_t valence) {
    FindNonManifoldVertices(pool, flags, valence);
  });
}

// The number of shared corners picks the test. Identical corner sets count as intersecting, and so
// does a triangle compared with itself. Two shared corners give false even when the triangles are
// folded onto each other, a case RemoveFoldedEdges looks for.
bool TrianglesIntersect(const Mesh& mesh, std::int32_t a, std::int32_t b) {
  const std::int32_t* A = Triangle(mesh, a);
  const std::int32_t* B = Triangle(mesh, b);
  int shared = 0, f = 0, g = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (A[i] == B[j]) {
        if (shared == 0) f = i, g = j;
        ++shared;
        break;
      }
  if (shared == 3) return true;
  if (shared == 2) return false;
  const auto P = [&](std::int32_t v) { return Position(mesh, v); };
  // The roles are swapped for the second call, because the far edge of one triangle can pierce the
  // other without the reverse being true.
  if (shared == 1) {
    const float* s = P(A[f]);
    return SegmentCrossesTriangle(s, P(A[(f + 1) % 3]), P(A[(f + 2) % 3]), P(B[(g + 1) % 3]),
                                  P(B[(g + 2) % 3])) ||
           SegmentCrossesTriangle(s, P(B[(g + 1) % 3]), P(B[(g + 2) % 3]), P(A[(f + 1) % 3]),
                                  P(A[(f + 2) % 3]));
  }
  // Each triangle is passed as a corner and two edge vectors. Coordinates are widened before
  // subtracting, to avoid rounding the differences to float.
  double c[3], p1[3], p2[3], d[3], q1[3], q2[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = P(A[0])[i];
    p1[i] = static_cast<double>(P(A[1])[i]) - c[i];
    p2[i] = static_cast<double>(P(A[2])[i]) - c[i];
    d[i] = P(B[0])[i];
    q1[i] = static_cast<double>(P(B[1])[i]) - d[i];
    q2[i] = static_cast<double>(P(B[2])[i]) - d[i];
  }
  return TriTriIntersect(c, p1, p2, d, q1, q2);
}

bool TrianglesIntersect(MeshPostProcessingPool& pool, std::int32_t a, std::int32_t b) {
  const Mesh* mesh = pool.GetUsableMesh();
  return mesh && TrianglesIntersect(*mesh, a, b);
}

// Walks the tree with an explicit stack and tests triangle pairs within a leaf, instead of all
// pairs of the mesh. A node count of 0 means an inner node, a positive count a leaf, and a
// negative one is skipped. Triangles that meet but have no vertices in a common leaf are not
// compared.
void FindIntersectingTriangles(MeshPostProcessingPool& pool, TrianglePairs& pairs) {
  pairs.clear();
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  pool.BuildKDtree();
  const KDtree* tree = pool.GetKDtree();
  const ConnectionLists* tr = pool.GetTrConnections();
  if (!tree || tree->Empty() || !tr) return;
  const float* base = mesh->GetVertices();
  std::vector<const KDtreeNode*> stack{tree->Root()};
  std::vector<std::int32_t> cand;
  while (!stack.empty()) {
    const KDtreeNode* node = stack.back();
    stack.pop_back();
    if (!node || node->count < 0) continue;
    if (node->count == 0) {
      stack.push_back(node->inner.right);  // the left one comes off first
      stack.push_back(node->inner.left);
      continue;
    }
    cand.clear();
    for (std::int32_t i = 0; i < node->count; ++i) {
      // The tree stores pointers into the vertex array, three floats per vertex: a pointer 21
      // floats past base is vertex 7. The array must not move while the tree is in use.
      const auto v = static_cast<std::int32_t>((node->points[i] - base) / 3);
      for (const std::int32_t t : (*tr)[v]) cand.push_back(t);
    }
    // A triangle with several corners in the leaf is collected several times. Sorting and removing
    // repeats avoids testing it against itself and puts the lower number first in each pair.
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    const std::int32_t k = static_cast<std::int32_t>(cand.size());
#pragma omp parallel for schedule(dynamic, 4) if (k > 48)
    for (std::int32_t i = 0; i < k; ++i)
      for (std::int32_t j = i + 1; j < k; ++j)
        if (TrianglesIntersect(*mesh, cand[i], cand[j]))
          InProcessCritical([&] { pairs.emplace_back(cand[i], cand[j]); });
  }
}

// The set counts a triangle once however many pairs name it: (4,9), (4,9), (4,12) give 3. Removal
// goes by vertex, so surrounding triangles disappear as well and more may be lost than the
// returned number.
std::int32_t RemoveSelfIntersections(MeshPostProcessingPool& pool) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return 0;
  TrianglePairs pairs;
  FindIntersectingTriangles(pool, pairs);
  std::set<std::int32_t> found;
  for (const auto& [a, b] : pairs) {
    found.insert(a);
    found.insert(b);
  }
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(mesh->GetVertexCount()), 1);
  for (const std::int32_t t : found) {
    const std::int32_t* f = Triangle(*mesh, t);
    flags[f[0]] = flags[f[1]] = flags[f[2]] = 0;
  }
  pool.KeepTrianglesByVertexFlags(flags.data(), mesh, false);
  return static_cast<std::int32_t>(found.size());
}

// Goes through the vertices in index order, and a kept vertex absorbs what its search finds, even
// vertices already merged elsewhere. With radius 1 and vertices at x = 0, 0.8 and 1.6, vertex 0
// first takes vertex 1, then vertex 2 takes it over; 0 and 2 remain and 1 ends at 2.
void MergeCloseVertices(MeshPostProcessingPool& pool, float radius) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  pool.BuildKDtree();
  const KDtree* tree = pool.GetKDtree();
  if (!tree || tree->Empty()) return;
  const std::int32_t n = mesh->GetVertexCount();
  const float* base = mesh->GetVertices();
  std::vector<std::int32_t> rep(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n), 1);
  for (std::int32_t v = 0; v < n; ++v) rep[v] = v;
  const float* found[32];
  for (std::int32_t v = 0; v < n; ++v) {
    if (!keep[v]) continue;
    // The search takes the squared radius. A result of 1 or less means there is no other vertex to
    // merge.
    const std::int32_t k = tree->SearchRadius(Position(*mesh, v), radius * radius, found, 32);
    if (k <= 1) continue;
    for (std::int32_t i = 0; i < k; ++i) {
      const auto u = static_cast<std::int32_t>((found[i] - base) / 3);
      if (u == v) continue;
      keep[u] = 0;
      rep[u] = v;
    }
  }
  // Each re-pointing goes to a vertex searched later, so chains are short and end at
  // a kept vertex.
  for (std::int32_t v = 0; v < n; ++v) {
    // If 5 points to 2 and 2 was later re-pointed to 9, then 5 ends at 9.
    std::int32_t x = v;
    while (rep[x] != x) x = rep[x];
    rep[v] = x;
  }
  std::int32_t* f = mesh->GetFaces();
  const std::size_t corners = 3 * static_cast<std::size_t>(std::max(mesh->GetFaceCount(), 0));
  // Corners must be redirected before the keep call, which would otherwise drop the triangles that
  // use merged vertices instead of joining them up.
  for (std::size_t c = 0; c < corners; ++c) f[c] = rep[f[c]];
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
}

}  // namespace quarra
