/*
 * Moves vertices, spreads distances along edges and measures surface shape on the mesh the pool
 * hands out. The pool operations fetch that mesh and then whatever table they walk: vertex
 * neighbours, triangles per vertex, or the k-d tree. The tree answers with pointers into the
 * mesh's own vertex array, so subtracting the array's start and dividing by 3 gives a vertex
 * index. Tree and positions therefore belong together: functions that move vertices release the
 * tree, and queries build it before searching. Parallel loops write results only to slots owned by
 * their own index, so no locking is needed.
 */
#include "engine/core/mesh/MeshGeometry.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <new>
#include <queue>
#include <set>

#include "engine/core/geometry/EigenSymmetric3.h"
#include "engine/core/util/ProcessCritical.h"

namespace quarra {
namespace {

// The index is widened before the multiplication, because 3·v no longer fits an int32 once v
// exceeds 715,827,882.
const float* At(const float* xyz, std::int32_t v) { return xyz + 3 * static_cast<std::size_t>(v); }

float Distance(const float* a, const float* b) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Leaves out the square root, since the Gaussian weights below need the squared distance anyway.
float Distance2(const float* a, const float* b) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void Centroid(const float* a, const float* b, const float* c, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = (a[i] + b[i] + c[i]) / 3;
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// Cross product of the edges a→b and a→c; swapping b and c flips its direction, and a degenerate
// triangle gives zero. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1): length 1, area 0.5. With a
// zero first argument it is the plain cross product of the other two, which SolveBasisCoordinates
// relies on.
void FaceVector(const float* a, const float* b, const float* c, float out[3]) {
  const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  out[0] = e1[1] * e2[2] - e1[2] * e2[1];
  out[1] = e1[2] * e2[0] - e1[0] * e2[2];
  out[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

// Each iteration computes all moves from the old positions and only then applies them. The
// neighbour lists depend on topology alone, so one fetch serves all iterations.
void SmoothLaplacian(MeshPostProcessingPool& pool, std::int32_t iterations, float factor) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* vt = mesh ? pool.GetVtConnections() : nullptr;
  if (!vt) return;
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<float> move;
  try {
    move.resize(3 * static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return;
  }
  float* p = mesh->GetVertices();
  // With no iterations nothing moves, and an existing tree stays valid.
  if (iterations > 0) pool.ReleaseKDtree();
  for (std::int32_t it = 0; it < iterations; ++it) {
#pragma omp parallel for schedule(static)
    for (std::int32_t v = 0; v < n; ++v) {
      const float* pv = At(p, v);
      float w = 0, d[3] = {0, 0, 0};
      for (const std::int32_t u : (*vt)[v]) {
        const float* q = At(p, u);
        // Longer edges pull harder. With neighbours at +1 and −3 on the x axis, d is 1·1 + 3·(−3)
        // = −8 and w is 4, so a factor of 0.5 moves the vertex by −1.
        const float wj = Distance(pv, q);
        w += wj;
        for (int i = 0; i < 3; ++i) d[i] += wj * (q[i] - pv[i]);
      }
      // The weight is zero for a vertex without neighbours or with all of them at its own
      // position. d is zero too, so dividing by 1 leaves the vertex in place.
      if (w == 0) w = 1;
      for (int i = 0; i < 3; ++i) move[3 * static_cast<std::size_t>(v) + i] = factor / w * d[i];
    }
    const std::size_t all = 3 * static_cast<std::size_t>(n);
#pragma omp parallel for schedule(static)
    // Runs after the first loop has finished for all vertices; adding moves there would let some
    // vertices see neighbours that had already moved.
    for (std::size_t c = 0; c < all; ++c) p[c] += move[c];
  }
}

// Works in two passes. The first computes mollified positions, used only to get steadier triangle
// normals; the second projects each original vertex onto planes with those normals. sigmaF sets
// how fast a triangle's influence falls with distance, sigmaG how fast it falls with the vertex's
// height above the plane.
void SmoothBilateral(MeshPostProcessingPool& pool, float sigmaF, float sigmaG, float radius) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  mesh->EnsureNormals();
  const ConnectionLists* tr = pool.GetTrConnections();
  pool.BuildKDtree();
  const KDtree* tree = pool.GetKDtree();
  if (!tr || !tree || tree->Empty()) return;
  const std::int32_t n = mesh->GetVertexCount();
  const float* p = mesh->GetVertices();
  const std::int32_t* faces = mesh->GetFaces();
  constexpr std::int32_t kFound = 128;
  std::vector<float> mollified, result;
  std::vector<const float*> found;
  try {
    mollified.resize(3 * static_cast<std::size_t>(n));
    result.resize(3 * static_cast<std::size_t>(n));
    // One block of kFound pointers per possible thread, picked by thread number in the second
    // pass, so that concurrent searches do not overwrite each other's hits.
    found.resize(static_cast<std::size_t>(omp_get_max_threads()) * kFound);
  } catch (const std::bad_alloc&) {
    return;
  }
  const auto corner = [&](std::int32_t t, int c) {
    return faces[3 * static_cast<std::size_t>(t) + c];
  };
  const auto area = [&](const float* a, const float* b, const float* c) {
    float fv[3];
    FaceVector(a, b, c, fv);
    return 0.5f * Length(fv);
  };

  // This is 2σ² with σ = sigmaF / 2, a narrower falloff than the second pass uses: for sigmaF = 1
  // it is 0.5, against 2 for `spatial`.
  const float mollify = 2 * (sigmaF / 2) * (sigmaF / 2);
#pragma omp parallel for schedule(dynamic, 256)
  for (std::int32_t v = 0; v < n; ++v) {
    const float* pv = At(p, v);
    float w = 0, sum[3] = {0, 0, 0};
    for (const std::int32_t t : (*tr)[v]) {
      const float *a = At(p, corner(t, 0)), *b = At(p, corner(t, 1)), *c = At(p, corner(t, 2));
      float ct[3];
      Centroid(a, b, c, ct);
      const float wt = area(a, b, c) * std::exp(-Distance2(ct, pv) / mollify);
      w += wt;
      for (int i = 0; i < 3; ++i) sum[i] += wt * ct[i];
    }
    // A vertex without triangles, or whose weights all come out as zero, keeps its position
    // instead of being divided by zero.
    for (int i = 0; i < 3; ++i) mollified[3 * static_cast<std::size_t>(v) + i] = w != 0 ? sum[i] / w : pv[i];
  }

  const float spatial = 2 * sigmaF * sigmaF;
  const float range = 2 * sigmaG * sigmaG;
#pragma omp parallel for schedule(dynamic, 256)
  for (std::int32_t v = 0; v < n; ++v) {
    const float* pv = At(p, v);
    const float** near = found.data() + static_cast<std::size_t>(omp_get_thread_num()) * kFound;
    // The search takes the squared radius, and kFound is the room in this thread's block.
    const std::int32_t k = tree->SearchRadius(pv, radius * radius, near, kFound);
    // Neighbouring vertices share triangles; the set counts each triangle once. Its ascending
    // order also makes the floating-point sums independent of the order of the hits.
    std::set<std::int32_t> triangles;
    for (std::int32_t i = 0; i < k; ++i) {
      const std::ptrdiff_t index = (near[i] - p) / 3;
      if (index < 0 || index >= n) {
        std::printf("MeshPostProcessingPool: [BUG] Wrong index: %d\n", static_cast<int>(index));
        continue;
      }
      for (const std::int32_t t : (*tr)[static_cast<std::int32_t>(index)]) triangles.insert(t);
    }
    float w = 0, sum[3] = {0, 0, 0};
    for (const std::int32_t t : triangles) {
      const float *a = At(p, corner(t, 0)), *b = At(p, corner(t, 1)), *c = At(p, corner(t, 2));
      float ct[3], nt[3];
      Centroid(a, b, c, ct);
      // Only the normal comes from mollified corners; the centroid and the area weight use the
      // original ones.
      FaceVector(At(mollified.data(), corner(t, 0)), At(mollified.data(), corner(t, 1)),
                 At(mollified.data(), corner(t, 2)), nt);
      float len = Length(nt);
      // A triangle that collapsed in the mollified mesh keeps a zero normal. Its delta is then 0
      // and its projection is the vertex itself.
      if (len == 0) len = 1;
      for (int i = 0; i < 3; ++i) nt[i] /= len;
      // Signed height of the vertex above the plane through the centroid. With ct at the origin,
      // nt = (0,0,1) and pv = (1,2,0.5), delta is 0.5 and the projection (1,2,0).
      const float delta = nt[0] * (pv[0] - ct[0]) + nt[1] * (pv[1] - ct[1]) + nt[2] * (pv[2] - ct[2]);
      float proj[3];
      for (int i = 0; i < 3; ++i) proj[i] = pv[i] - delta * nt[i];
      // The last factor preserves creases: a plane far from the vertex, such as one across an
      // edge, hardly counts. With sigmaG = 0.1, `range` is 0.02 and a height of 0.3 gives
      // exp(−4.5), about 0.011.
      const float wt = area(a, b, c) * std::exp(-Distance2(ct, pv) / spatial) *
                       std::exp(-Distance2(proj, pv) / range);
      // One NaN weight, for instance from 0/0 with a zero sigma, would otherwise spoil the
      // vertex's whole sum.
      if (std::isnan(wt)) continue;
      w += wt;
      for (int i = 0; i < 3; ++i) sum[i] += wt * proj[i];
    }
    for (int i = 0; i < 3; ++i) result[3 * static_cast<std::size_t>(v) + i] = w != 0 ? sum[i] / w : pv[i];
  }
  // Written back only now: every vertex above saw the old positions and searched the
  // tree built over them. The moved points no longer fit its bounds, so it goes.
  std::copy(result.begin(), result.end(), mesh->GetVertices());
  pool.ReleaseKDtree();
}

void QuantizeVertices(MeshPostProcessingPool& pool, float steps) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  pool.ReleaseKDtree();
  float* p = mesh->GetVertices();
  const std::size_t all = 3 * static_cast<std::size_t>(mesh->GetVertexCount());
  // The conversion to int32 is undefined outside its range and for NaN: the product
  // is clamped to the range first (NaN counts as 0), as the point cloud does with its
  // cell numbers.
  constexpr double kLowest = -2147483648.0;
  constexpr double kHighest = 2147483520.0;  // the largest float below 2^31
#pragma omp parallel for schedule(static)
  for (std::size_t c = 0; c < all; ++c) {
    const double scaled = static_cast<double>(p[c]) * steps;
    const double t = std::isnan(scaled) ? 0.0 : std::clamp(scaled, kLowest, kHighest);
    // A coordinate already on the grid (up to the rounding of its float) stays: the
    // clean-up snaps the same mesh again and again, and truncating such a value would
    // step it toward zero by one grid step every time.
    const double nearest = std::nearbyint(t);
    const float magnitude = std::fabs(p[c]);
    // The gap to the next float, scaled to grid units, is the rounding error allowed. With steps =
    // 10, 0.7f scales to about 6.9999999; that is within the slack of 7, so it stays 0.7 where
    // truncation would give 0.6. A value of 0.27 scales to 2.7 and becomes 0.2.
    const double slack = static_cast<double>(std::nextafter(magnitude, INFINITY) - magnitude) * steps;
    const double snapped = std::fabs(t - nearest) <= slack ? nearest : std::trunc(t);
    p[c] = static_cast<float>(snapped / steps);
  }
}

void MorphVertexFlags(MeshPostProcessingPool& pool, std::uint8_t* flags, std::int32_t mode) {
  if (!flags) return;
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* vt = mesh ? pool.GetVtConnections() : nullptr;
  if (!vt || (mode != 0 && mode != 1)) return;
  const std::int32_t n = mesh->GetVertexCount();
  // Changes are collected first and applied after the scan. Flipping in place would let a
  // selection run on: along a chain flagged 1,0,0,0 growth would reach the end in one call instead
  // of stopping at 1,1,0,0.
  std::vector<std::int32_t> marked;
  for (std::int32_t v = 0; v < n; ++v) {
    // Growing considers only unselected vertices, shrinking only selected ones.
    if ((mode == 1) != (flags[v] == 0)) continue;
    for (const std::int32_t u : (*vt)[v])
      if (flags[u] != flags[v]) {
        marked.push_back(v);
        break;
      }
  }
  for (const std::int32_t v : marked) flags[v] = flags[v] == 0 ? 1 : 0;
}

// Relaxes edges through a first-in, first-out queue. A vertex returns to the queue whenever its
// distance drops, so later, shorter routes still spread. Given seeds must already hold their
// starting distances, because paths are added on top of them.
void PropagateDistances(MeshPostProcessingPool& pool, float* distances, float maxDistance,
                        std::int32_t* predecessors, const std::int32_t* seeds,
                        std::int32_t seedCount) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* vt = mesh ? pool.GetVtConnections() : nullptr;
  if (!vt || !distances) return;
  const std::int32_t n = mesh->GetVertexCount();
  const float* p = mesh->GetVertices();
  std::deque<std::int32_t> queue;
  if (seeds && seedCount > 0) {
    queue.assign(seeds, seeds + seedCount);
  } else {
    // The test against kNoDistance matters when maxDistance is above 100: unreached vertices would
    // otherwise pass the second test and act as sources.
    for (std::int32_t v = 0; v < n; ++v)
      if (std::fabs(distances[v] - kNoDistance) > 1e-5f && distances[v] < maxDistance)
        queue.push_back(v);
  }
  // −1 remains on each vertex whose distance this call does not lower.
  if (predecessors) std::fill(predecessors, predecessors + n, -1);
  while (!queue.empty()) {
    const std::int32_t b = queue.front();
    queue.pop_front();
    for (const std::int32_t f : (*vt)[b]) {
      const float via = distances[b] + Distance(At(p, f), At(p, b));
      // The margin stops gains of rounding size from queueing vertices again.
      if (distances[f] > via + 1e-5f && via < maxDistance) {
        distances[f] = via;
        if (predecessors) predecessors[f] = b;
        queue.push_back(f);
      }
    }
  }
}

// The heap may hold a vertex several times, once per route found. The first entry popped is the
// shortest and settles it; later ones fail at the emplace and are dropped. If `path` already holds
// the source, the search ends at once and adds nothing.
void FindShortestPath(MeshPostProcessingPool& pool, ShortestPathMap& path, std::int32_t source,
                      std::int32_t target, float maxDistance) {
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* vt = mesh ? pool.GetVtConnections() : nullptr;
  if (!vt) return;
  const float* p = mesh->GetVertices();
  struct Entry {
    float distance;
    std::int32_t vertex, predecessor;
    bool operator>(const Entry& other) const { return distance > other.distance; }
  };
  // std::greater puts the smallest distance on top; the default order would pop the farthest entry
  // first.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  heap.push({0, source, -1});
  while (!heap.empty()) {
    const Entry e = heap.top();
    heap.pop();
    if (!path.emplace(e.vertex, PathStep{e.distance, e.predecessor}).second) continue;
    // The target is already in `path` here, so the route can be read back through the predecessors
    // until −1. A target that was not reached is absent from the map.
    if (e.vertex == target) return;
    for (const std::int32_t u : (*vt)[e.vertex]) {
      if (path.count(u)) continue;
      const float d = e.distance + Distance(At(p, u), At(p, e.vertex));
      if (d < maxDistance) heap.push({d, u, e.vertex});
    }
  }
}

void FindNearestVertices(MeshPostProcessingPool& pool, const float* points, std::int32_t count,
                         std::vector<VertexMatch>& matches, float radius) {
  matches.clear();
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh || !points) return;
  const KDtree* tree = nullptr;
  // Building and fetching happen together in the critical section, because callers on several
  // threads share the pool's tree. The searches afterwards run outside it.
  InProcessCritical([&] {
    pool.BuildKDtree();
    tree = pool.GetKDtree();
  });
  if (!tree || tree->Empty()) return;
  const float* base = mesh->GetVertices();
  const float r2 = radius * radius;
  for (std::int32_t i = 0; i < count; ++i) {
    const float* q = points + 3 * static_cast<std::size_t>(i);
    const float* hit = tree->SearchNearest(q, r2);
    if (!hit) continue;
    // Points without a hit add no entry, so the list can be shorter than count and each match
    // carries its query index.
    matches.push_back({static_cast<std::int32_t>((hit - base) / 3), i, Distance(hit, q)});
  }
}

// The other mesh's vertices are the queries, so `query` indexes that mesh and `vertex` the pool's.
// Clearing comes before the null check so that no old matches survive.
void FindNearestVerticesOfMesh(MeshPostProcessingPool& pool, const Mesh* other,
                               std::vector<VertexMatch>& matches, float radius) {
  matches.clear();
  if (!other) return;
  FindNearestVertices(pool, other->GetVertices(), other->GetVertexCount(), matches, radius);
}

// matchCount is read as well as written: results are appended and it is not reset here. The caller
// must initialise it and leave room for 30 · count further entries.
void FindVerticesNearPoints(MeshPostProcessingPool& pool, const float (*points)[3],
                            std::int32_t count, VertexMatch* matches, std::int32_t& matchCount,
                            double radius) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh || !points || !matches) return;
  pool.BuildKDtree();
  const KDtree* tree = pool.GetKDtree();
  if (!tree || tree->Empty() || count <= 0) return;
  const float* base = mesh->GetVertices();
  const auto r2 = static_cast<float>(radius * radius);
  constexpr std::int32_t kCapacity = 30;
  const float* found[kCapacity];
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t k = tree->SearchRadius(points[i], r2, found, kCapacity);
    for (std::int32_t j = 0; j < k; ++j)
      matches[matchCount++] = {static_cast<std::int32_t>((found[j] - base) / 3), i,
                               Distance(found[j], points[i])};
  }
}

// Gathers the triangles around the vertices, drops the tiny ones, rejects a rough patch by the
// median normal deviation, and finally tests how widely the smoothed normals spread.
bool IsCurvedPatch(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& vertices) {
  if (vertices.size() < 500) return false;
  Mesh* mesh = pool.GetUsableMesh();
  const ConnectionLists* tr = mesh ? pool.GetTrConnections() : nullptr;
  if (!tr) return false;
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<std::int32_t> patch;
  for (const std::int32_t v : vertices) {
    if (v < 0 || v >= n) continue;
    for (const std::int32_t t : (*tr)[v]) patch.push_back(t);
  }
  // A triangle was added once for each of its listed corners; duplicates would count its area
  // repeatedly.
  std::sort(patch.begin(), patch.end());
  patch.erase(std::unique(patch.begin(), patch.end()), patch.end());
  const std::int32_t count = static_cast<std::int32_t>(patch.size());
  if (count == 0) return false;
  const float* p = mesh->GetVertices();
  const std::int32_t* faces = mesh->GetFaces();
  std::vector<float> normal(3 * static_cast<std::size_t>(count)), area(count);
#pragma omp parallel for schedule(static)
  for (std::int32_t j = 0; j < count; ++j) {
    const std::int32_t* f = faces + 3 * static_cast<std::size_t>(patch[j]);
    float* nj = &normal[3 * static_cast<std::size_t>(j)];
    FaceVector(At(p, f[0]), At(p, f[1]), At(p, f[2]), nj);
    const float len = Length(nj);
    area[j] = 0.5f * len;
    if (area[j] != 0) {
      float inverse = 1 / len;
      if (std::isnan(inverse)) inverse = 0;
      for (int i = 0; i < 3; ++i) nj[i] *= inverse;
    }
  }
  float total = 0;
  for (const float a : area) total += a;
  if (total < 24) return false;

  // A tenth of the mean area: 50 units over 1,000 triangles give a floor of 0.005. The strict
  // comparison also drops zero-area triangles, which have no usable normal.
  const float floor = total / static_cast<float>(count) / 10;
  std::vector<std::int32_t> kept;  // positions into patch
  for (std::int32_t j = 0; j < count; ++j)
    if (area[j] > floor) kept.push_back(j);
  const std::int32_t k = static_cast<std::int32_t>(kept.size());
  if (k == 0) return false;
  // Maps a face number to its index in `kept`; −1 marks faces outside the patch or dropped as too
  // small, so they do not count as neighbours below.
  std::vector<std::int32_t> position(static_cast<std::size_t>(mesh->GetFaceCount()), -1);
  for (std::int32_t j = 0; j < k; ++j) position[patch[kept[j]]] = j;

  std::vector<float> sumNormal(3 * static_cast<std::size_t>(k), 0), deviation(k, 0),
      smooth(3 * static_cast<std::size_t>(k));
#pragma omp parallel for schedule(dynamic, 64)
  for (std::int32_t j = 0; j < k; ++j) {
    const std::int32_t t = patch[kept[j]];
    std::set<std::int32_t> around;
    for (int c = 0; c < 3; ++c)
      for (const std::int32_t s : (*tr)[faces[3 * static_cast<std::size_t>(t) + c]])
        if (s != t && position[s] >= 0) around.insert(position[s]);
    float* nsum = &sumNormal[3 * static_cast<std::size_t>(j)];
    const float* own = &normal[3 * static_cast<std::size_t>(kept[j])];
    float asum = 0;
    for (const std::int32_t o : around) {
      const float a = area[kept[o]];
      for (int i = 0; i < 3; ++i) nsum[i] += a * normal[3 * static_cast<std::size_t>(kept[o]) + i];
      asum += a;
    }
    if (!around.empty()) {
      // Compares the area-weighted mean normal of the surrounding triangles with the triangle's
      // own. It is near 0 on smooth surface, and stays 0 for a triangle without neighbours.
      const float d[3] = {nsum[0] / asum - own[0], nsum[1] / asum - own[1], nsum[2] / asum - own[2]};
      deviation[j] = Length(d);
    }
    float s[3];
    // nsum is still weighted by area, so the triangle's own normal must be too before they are
    // added.
    for (int i = 0; i < 3; ++i) s[i] = area[kept[j]] * own[i] + nsum[i];
    const float len = Length(s);
    for (int i = 0; i < 3; ++i) smooth[3 * static_cast<std::size_t>(j) + i] = s[i] / len;
  }
  std::vector<float> sorted = deviation;
  std::nth_element(sorted.begin(), sorted.begin() + k / 2, sorted.end());
  // For an even k this is the upper of the two middle values, such as index 2 of 4. Using the
  // median lets a few sharp creases pass while a generally rough patch fails.
  if (sorted[k / 2] > 0.12f) return false;

  float mean[3] = {0, 0, 0}, cov[9] = {};
  for (std::int32_t j = 0; j < k; ++j) {
    const float* s = &smooth[3 * static_cast<std::size_t>(j)];
    for (int r = 0; r < 3; ++r) {
      mean[r] += s[r];
      for (int c = 0; c < 3; ++c) cov[3 * r + c] += s[r] * s[c];
    }
  }
  for (int r = 0; r < 3; ++r) mean[r] /= static_cast<float>(k);
  // Covariance as the mean of products minus the product of means, so the means must be complete
  // first. Identical normals give all zeros; two equal groups at right angles give a variance of
  // 0.5 along one axis.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) cov[3 * r + c] = cov[3 * r + c] / static_cast<float>(k) - mean[r] * mean[c];
  float eigenvalues[3];
  EigenSymmetric3(cov, eigenvalues);
  return eigenvalues[2] > 0.22f;
}

// Cramer's rule with cross products. `out` is zeroed before the inputs are read, so it must not
// share memory with them.
bool SolveBasisCoordinates(const float v[3], const float b1[3], const float b2[3],
                           const float b3[3], float out[3]) {
  if (!out) return false;
  out[0] = out[1] = out[2] = 0;
  if (!v || !b1 || !b2 || !b3) return false;
  float c23[3], c31[3], c12[3];
  const float zero[3] = {0, 0, 0};
  FaceVector(zero, b2, b3, c23);
  FaceVector(zero, b3, b1, c31);
  FaceVector(zero, b1, b2, c12);
  const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const float det = dot(b1, c23);
  if (det == 0) return false;
  // For b1 = (2,0,0), b2 = (0,1,0), b3 = (0,0,1) and v = (4,5,6), det is 2 and the dot products 4,
  // 10 and 12 give (2,5,6).
  out[0] = dot(c23, v) / det;
  out[1] = dot(c31, v) / det;
  out[2] = dot(c12, v) / det;
  return true;
}

}  // namespace quarra
