/*
 * Builds lookup tables over one mesh on demand and edits that mesh by assembling complete new
 * arrays beside the old ones. The connection and island getters run their builder, which returns
 * at once when its table exists; boundary flags and islands draw on the connection tables. Edits
 * allocate and fill first and exchange pointers with the mesh last, so a failed allocation leaves
 * triangles and positions as they were. Both flag filters share one rebuild step that ends by
 * dropping unused vertices. When the pool's own mesh changes, the tables must go, because they
 * hold vertex and triangle numbers of the old arrays.
 */
#include "engine/core/mesh/MeshPostProcessingPool.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engine/core/memory/LibraryHeap.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// Nulls the caller's pointer as well. The cleanup paths call it for each array of an operation,
// including those still null because an earlier allocation failed.
template <typename T>
void ReleaseArray(T*& array) {
  LibraryRelease(array);
  array = nullptr;
}

// A new array of `elements` values; null (and true) for none.
template <typename T>
bool NewArray(std::size_t elements, T*& out) {
  out = nullptr;
  // A false result therefore means a real allocation failure; a mesh without triangles passes with
  // a null array.
  if (elements == 0) return true;
  out = LibraryAllocateArray<T>(elements);
  return out != nullptr;
}

}  // namespace

MeshPostProcessingPool::~MeshPostProcessingPool() { ReleaseTables(); }

// Pointers handed out earlier by the getters are dead after this. The flags are reset together
// with their vectors: hasIslands_ left true would make LabelIslands return at once and serve
// labels of the old mesh.
void MeshPostProcessingPool::ReleaseTables() {
  vt_.reset();
  tr_.reset();
  boundary_ = {};
  hasBoundary_ = false;
  islands_ = {};
  islandCount_ = 0;
  hasIslands_ = false;
  regionFlags_ = {};
  if (tree_) tree_->Release();
  tree_.reset();
}

// Fills a local table and moves it into vt_ at the end, so when memory runs out halfway vt_ stays
// null and a later call starts over. Triangles (0,1,2) and (2,1,3) give vertex 1 the list 0, 2, 3:
// the second triangle finds the pair 1-2 present and adds just 3.
void MeshPostProcessingPool::AllocateVtConnections() {
  if (vt_ || !mesh_ || mesh_->GetVertexCount() <= 0) return;
  try {
    auto table = std::make_unique<ConnectionLists>(mesh_->GetVertexCount());
    const std::int32_t* f = mesh_->GetFaces();
    const auto link = [&](std::int32_t u, std::int32_t w) {
      // Both directions are appended together, so testing one of them is enough.
      if (table->Contains(u, w)) return;
      table->Append(u, w);
      table->Append(w, u);
    };
    for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t, f += 3) {
      const std::int32_t a = f[0], b = f[1], c = f[2];
      // A repeated corner would link a vertex to itself and raise its neighbour count, which
      // GetBoundaryFlags compares with the triangle count.
      if (a == b || b == c || a == c) continue;
      link(a, b);
      link(a, c);
      link(b, c);
    }
    vt_ = std::move(table);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::AllocateVtConnections", "Memory allocation failed");
  }
}

void MeshPostProcessingPool::AllocateTrConnections() {
  if (tr_ || !mesh_) return;
  try {
    auto table = std::make_unique<ConnectionLists>(mesh_->GetVertexCount());
    const std::int32_t* f = mesh_->GetFaces();
    // Corners index the lists without a range test, so they must already lie in [0, n).
    for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t, f += 3) {
      table->Append(f[0], t);
      table->Append(f[1], t);
      table->Append(f[2], t);
    }
    tr_ = std::move(table);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::AllocateTrConnections", "Memory allocation failed");
  }
}

const ConnectionLists* MeshPostProcessingPool::GetVtConnections() {
  AllocateVtConnections();
  return vt_.get();
}

const ConnectionLists* MeshPostProcessingPool::GetTrConnections() {
  AllocateTrConnections();
  return tr_.get();
}

// Compares neighbour and triangle counts when both connection tables could be built, and otherwise
// falls back to counting edge uses. A vertex ringed by six triangles has six neighbours and gets
// 0; one on a rim with three triangles has four neighbours and gets 1.
const std::uint8_t* MeshPostProcessingPool::GetBoundaryFlags() {
  // A separate flag marks the result as computed, since for a mesh without vertices the vector
  // stays empty.
  if (hasBoundary_) return boundary_.data();
  if (!mesh_) return nullptr;
  const std::int32_t n = std::max(mesh_->GetVertexCount(), 0);
  try {
    boundary_.assign(static_cast<std::size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::GetBoundaryFlags", "Memory allocation failed");
    return nullptr;
  }
  AllocateVtConnections();
  AllocateTrConnections();
  if (vt_ && tr_) {
    // In a closed fan every neighbour is shared by two of the vertex's triangles, so
    // the counts agree; an open fan has one neighbour more than triangles.
    for (std::int32_t v = 0; v < n; ++v)
      boundary_[v] = vt_->Count(v) == 0 || vt_->Count(v) != tr_->Count(v);
  } else {
    try {
      FlagBoundaryByEdgeParity(*mesh_, boundary_.data());
    } catch (const std::bad_alloc&) {
      QLOG_ERROR_IN("quarra::MeshPostProcessingPool::GetBoundaryFlags", "Memory allocation failed");
      // Partly written flags are dropped and hasBoundary_ stays false, so the next call computes
      // them anew.
      boundary_ = {};
      return nullptr;
    }
  }
  hasBoundary_ = true;
  return boundary_.data();
}

// Sets entries to 1 but clears none, so the caller passes zeroed bytes, as GetBoundaryFlags does.
// Sorting puts equal edges side by side, and the length of a run is the use count. For triangles
// (0,1,2) and (2,1,3) the edge 1-2 is a run of two and marks nothing, while the other four edges
// are runs of one and mark all four vertices.
void MeshPostProcessingPool::FlagBoundaryByEdgeParity(const Mesh& mesh, std::uint8_t* flags) {
  const std::int32_t n = mesh.GetVertexCount();
  if (n <= 0 || !flags) return;
  std::vector<std::uint8_t> used(static_cast<std::size_t>(n), 0);
  // Each edge as (lower end, higher end); an edge left over after pairing up equal
  // ones was used an odd number of times.
  std::vector<std::uint64_t> edges;
  edges.reserve(3 * static_cast<std::size_t>(std::max(mesh.GetFaceCount(), 0)));
  // Ordering the ends gives 5-2 and 2-5 the same key, (2 << 32) | 5. The ends are recovered below
  // as the high and low 32 bits.
  const auto key = [](std::int32_t u, std::int32_t w) {
    const auto lo = static_cast<std::uint32_t>(std::min(u, w));
    const auto hi = static_cast<std::uint32_t>(std::max(u, w));
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
  };
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t, f += 3) {
    const std::int32_t a = f[0], b = f[1], c = f[2];
    if (a == b || b == c || a == c) continue;
    // Must come before the writes to `used`, which would land outside the array for such corners.
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
    used[a] = used[b] = used[c] = 1;
    edges.push_back(key(a, b));
    edges.push_back(key(b, c));
    edges.push_back(key(c, a));
  }
  std::sort(edges.begin(), edges.end());
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if ((j - i) % 2 == 1) {
      flags[edges[i] >> 32] = 1;
      flags[edges[i] & 0xffffffffu] = 1;
    }
    i = j;
  }
  for (std::int32_t v = 0; v < n; ++v)
    if (!used[v]) flags[v] = 1;
}

// Flood fill over the neighbour lists, started from each vertex that still has the label -1. With
// five vertices and the single triangle (1,2,4) the labels become 0, 1, 1, 2, 1 and the count 3:
// an isolated vertex is an island of its own.
void MeshPostProcessingPool::LabelIslands() {
  if (hasIslands_ || !mesh_) return;
  const std::int32_t n = std::max(mesh_->GetVertexCount(), 0);
  AllocateVtConnections();
  if (n > 0 && !vt_) return;
  try {
    std::vector<std::int32_t> labels(static_cast<std::size_t>(n), -1);
    std::vector<std::int32_t> stack;
    std::int32_t count = 0;
    for (std::int32_t v = 0; v < n; ++v) {
      if (labels[v] >= 0) continue;
      labels[v] = count;
      stack.push_back(v);
      while (!stack.empty()) {
        const std::int32_t u = stack.back();
        stack.pop_back();
        for (const std::int32_t w : (*vt_)[u]) {
          if (labels[w] >= 0) continue;
          // Labelled when pushed, not when popped, so a vertex enters the stack once even if
          // several neighbours reach it.
          labels[w] = count;
          stack.push_back(w);
        }
      }
      ++count;
    }
    // Members are written after the last step that can run out of memory, so a failure leaves
    // hasIslands_ false and the count at 0.
    islands_ = std::move(labels);
    islandCount_ = count;
    hasIslands_ = true;
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::LabelIslands", "Memory allocation failed");
  }
}

// A result of 0 stands alike for a missing mesh, a mesh without vertices and a failed labelling.
std::int32_t MeshPostProcessingPool::GetIslandCount() {
  LabelIslands();
  return islandCount_;
}

const std::int32_t* MeshPostProcessingPool::GetIslandLabels() {
  LabelIslands();
  return hasIslands_ ? islands_.data() : nullptr;
}

// An existing tree is kept even if the vertices have moved since, so code that edits positions
// must drop it first. When the tree object cannot be allocated, tree_ stays null without a log
// entry, and users of GetKDtree have to expect that.
void MeshPostProcessingPool::BuildKDtree() {
  if (tree_ || !mesh_ || !mesh_->GetVertices()) return;
  auto tree = std::unique_ptr<KDtree>(new (std::nothrow) KDtree);
  if (!tree) return;
  tree->Build(mesh_->GetVertices(), mesh_->GetVertexCount());
  tree_ = std::move(tree);
}

// Computed afresh on each call, because the regions may differ. A call with a non-empty list frees
// the array returned by the one before, so a caller must be done with the old pointer by then.
const std::uint8_t* MeshPostProcessingPool::FlagVerticesInRegions(
    const std::vector<PolygonRegion3D>& regions) {
  if (!mesh_ || regions.empty()) return nullptr;
  const std::int32_t n = std::max(mesh_->GetVertexCount(), 0);
  regionFlags_ = {};
  try {
    regionFlags_.assign(static_cast<std::size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::FlagVerticesInRegions", "Memory allocation failed");
    return nullptr;
  }
  const float* p = mesh_->GetVertices();
  std::uint8_t* flags = regionFlags_.data();
  for (std::int32_t v = 0; v < n; ++v)
    flags[v] = InPolygonRegions(regions, p + 3 * static_cast<std::size_t>(v)) ? 1 : 0;
  return flags;
}

// Last stage of both filters. `passing` must be the exact number of triangles for which `pass`
// answers true: it sizes `kept`, and the copy loop has no bound test. The new triangle list is
// finished before the target is touched, since the target may be the very mesh being read.
template <typename Pass>
void MeshPostProcessingPool::KeepTriangles(const char* function, Mesh* target,
                                          std::int64_t passing, Pass pass) {
  std::int32_t* kept = nullptr;
  if (!NewArray(3 * static_cast<std::size_t>(passing), kept)) {
    QLOG_ERROR_IN(function, "Memory allocation failed");
    return;
  }
  const std::int32_t* f = mesh_->GetFaces();
  std::size_t at = 0;
  for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t)
    if (pass(t)) {
      std::memcpy(kept + at, f + 3 * static_cast<std::size_t>(t), 3 * sizeof(std::int32_t));
      at += 3;
    }
  if (target != mesh_) {
    // A copy that could not have all its arrays would leave triangles over missing
    // vertices: the target stays as it was instead.
    Mesh copy(*mesh_);
    const bool whole = copy.GetVertexCount() == mesh_->GetVertexCount() &&
                       (copy.GetVertexCount() == 0 || copy.GetVertices() != nullptr) &&
                       (mesh_->GetNormals() == nullptr || copy.GetNormals() != nullptr) &&
                       (mesh_->GetColors() == nullptr || copy.GetColors() != nullptr) &&
                       (mesh_->GetTextureCoordinates() == nullptr || copy.GetTextureCoordinates() != nullptr);
    if (!whole) {
      QLOG_ERROR_IN(function, "Memory allocation failed");
      ReleaseArray(kept);
      return;
    }
    *target = std::move(copy);
    // Exchanging with a null array takes the copied triangles out of the target so that they can
    // be freed; the filtered ones go in next.
    std::int32_t* none = nullptr;
    target->SwapFaces(0, none);
    ReleaseArray(none);
  }
  // After the exchange `kept` holds the array the target had before, and that is what the release
  // frees.
  target->SwapFaces(static_cast<std::int32_t>(passing), kept);
  ReleaseArray(kept);
  MeshPostProcessingPool(target).RemoveUnreferencedVertices();
  // The temporary pool above discarded its own tables, not those of this pool, which now describe
  // the old numbering. Until this point `flags` may point into this pool's tables; afterwards such
  // a pointer is dead.
  if (target == mesh_) ReleaseTables();
}

// `flags` needs an entry per vertex and is compared with exactly 1, so a value of 2 counts as
// unset here, unlike in KeepTrianglesByFlags. Corner flags 1, 1, 0 make `all` false: the triangle
// is dropped normally and kept with `invert`.
void MeshPostProcessingPool::KeepTrianglesByVertexFlags(const std::uint8_t* flags, Mesh* target,
                                                        bool invert) {
  if (!mesh_ || !flags || !target) return;
  const std::int32_t* f = mesh_->GetFaces();
  const auto pass = [&](std::int32_t t) {
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    const bool all = flags[c[0]] == 1 && flags[c[1]] == 1 && flags[c[2]] == 1;
    return all != invert;
  };
  const std::int32_t m = mesh_->GetFaceCount();
  // `pass` just reads shared data, so threads can evaluate it at the same time, and the reduction
  // adds up their private counts.
  std::int64_t passing = 0;
#pragma omp parallel for schedule(dynamic, 8) reduction(+ : passing)
  for (std::int32_t t = 0; t < m; ++t) passing += pass(t);
  KeepTriangles("quarra::MeshPostProcessingPool::KeepTrianglesByVertexFlags", target, passing,
                pass);
}

// `flags` needs an entry per triangle. The passing ones are counted first because KeepTriangles
// sizes its array from that number.
void MeshPostProcessingPool::KeepTrianglesByFlags(const std::uint8_t* flags, Mesh* target,
                                                  bool invert) {
  if (!mesh_ || !flags || !target) return;
  const auto pass = [&](std::int32_t t) { return (flags[t] != 0) != invert; };
  std::int64_t passing = 0;
  for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t) passing += pass(t);
  KeepTriangles("quarra::MeshPostProcessingPool::KeepTrianglesByFlags", target, passing, pass);
}

// Gives each vertex its new number at its first use while writing the renumbered triangles, then
// copies vertex data to those numbers. With n = 5 and the single triangle (4,2,0), `remap` becomes
// 2, -1, 1, -1, 0, the triangle becomes (0,1,2) and k is 3. The mesh is unchanged until the
// exchanges at the end, so a failure path has only to free and return.
void MeshPostProcessingPool::RemoveUnreferencedVertices() {
  if (!mesh_) return;
  const std::int32_t n = std::max(mesh_->GetVertexCount(), 0);
  const std::int32_t m = std::max(mesh_->GetFaceCount(), 0);
  const std::size_t corners = 3 * static_cast<std::size_t>(m);
  std::vector<std::int32_t> remap;
  try {
    remap.assign(static_cast<std::size_t>(n), -1);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::RemoveUnreferencedVertices", "Memory allocation failed");
    return;
  }
  std::int32_t* faces = nullptr;
  if (!NewArray(corners, faces)) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::RemoveUnreferencedVertices", "Memory allocation failed");
    return;
  }
  const std::int32_t* old = mesh_->GetFaces();
  std::int32_t k = 0;
  for (std::size_t c = 0; c < corners; ++c) {
    std::int32_t& to = remap[old[c]];
    if (to < 0) to = k++;
    faces[c] = to;
  }
  if (k == n) {  // every vertex is used: order, triangles and tables stay
    // `faces` already carries the new numbering, which would fit only rearranged vertices, so it
    // is discarded.
    ReleaseArray(faces);
    return;
  }

  const std::size_t kk = static_cast<std::size_t>(k);
  const float* srcNormals = mesh_->GetNormals();
  const float* srcColors = mesh_->GetColors();
  const float* srcUv = mesh_->GetTextureCoordinates();
  float* xyz = nullptr;
  float* normals = nullptr;
  float* colors = nullptr;
  float* uv = nullptr;
  // Optional arrays are allocated when the mesh has them; otherwise their pointers stay null, and
  // the copy loop tests for that. With k = 0 all of them are null and the step still succeeds.
  if (!NewArray(3 * kk, xyz) || (srcNormals && !NewArray(3 * kk, normals)) ||
      (srcColors && !NewArray(3 * kk, colors)) || (srcUv && !NewArray(2 * kk, uv))) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::RemoveUnreferencedVertices", "Memory allocation failed");
    ReleaseArray(faces);
    ReleaseArray(xyz);
    ReleaseArray(normals);
    ReleaseArray(colors);
    ReleaseArray(uv);
    return;
  }
  // Each surviving vertex has a number of its own in `remap`, so the threads write to separate
  // places.
  const float* srcXyz = mesh_->GetVertices();
#pragma omp parallel for schedule(static)
  for (std::int32_t v = 0; v < n; ++v) {
    const std::int32_t to = remap[v];
    if (to < 0) continue;
    std::memcpy(xyz + 3 * static_cast<std::size_t>(to), srcXyz + 3 * static_cast<std::size_t>(v),
                3 * sizeof(float));
    if (normals)
      std::memcpy(normals + 3 * static_cast<std::size_t>(to),
                  srcNormals + 3 * static_cast<std::size_t>(v), 3 * sizeof(float));
    if (colors)
      std::memcpy(colors + 3 * static_cast<std::size_t>(to),
                  srcColors + 3 * static_cast<std::size_t>(v), 3 * sizeof(float));
    if (uv)
      std::memcpy(uv + 2 * static_cast<std::size_t>(to), srcUv + 2 * static_cast<std::size_t>(v),
                  2 * sizeof(float));
  }
  mesh_->SwapFaces(m, faces);
  mesh_->SwapVertices(k, xyz);  // a new count drops the old per-vertex arrays
  mesh_->SwapNormals(normals);
  mesh_->SwapColors(colors);
  mesh_->SwapTextureCoordinates(uv);
  ReleaseArray(faces);
  ReleaseArray(xyz);
  ReleaseArray(normals);
  ReleaseArray(colors);
  ReleaseArray(uv);
  ReleaseTables();
}

// Copies both meshes into arrays of the combined size. The pool's own mesh is refused as `other`,
// because it would be cleared below while also being the destination.
void MeshPostProcessingPool::AppendMesh(Mesh* other) {
  if (!mesh_ || !other || other == mesh_) return;
  const std::int64_t v0 = std::max(mesh_->GetVertexCount(), 0);
  const std::int64_t t0 = std::max(mesh_->GetFaceCount(), 0);
  const std::int64_t v1 = std::max(other->GetVertexCount(), 0);
  const std::int64_t t1 = std::max(other->GetFaceCount(), 0);
  const float* n0 = mesh_->EnsureNormals();
  const float* c0 = mesh_->EnsureColors();
  const float* n1 = other->EnsureNormals();
  const float* c1 = other->EnsureColors();
  const std::int64_t vertices = v0 + v1;
  const std::int64_t triangles = t0 + t1;
  float* xyz = nullptr;
  float* normals = nullptr;
  float* colors = nullptr;
  std::int32_t* faces = nullptr;
  // Evaluated left to right up to the first false: the totals are held to the 32-bit counts of the
  // mesh before any size is computed from them, and pointers not reached stay null for the
  // cleanup.
  const bool ok = vertices <= INT32_MAX && triangles <= INT32_MAX &&
                  (v0 == 0 || (n0 && c0)) && (v1 == 0 || (n1 && c1)) &&
                  NewArray(3 * static_cast<std::size_t>(vertices), xyz) &&
                  NewArray(3 * static_cast<std::size_t>(vertices), normals) &&
                  NewArray(3 * static_cast<std::size_t>(vertices), colors) &&
                  NewArray(3 * static_cast<std::size_t>(triangles), faces);
  if (!ok) {
    QLOG_ERROR_IN("quarra::MeshPostProcessingPool::AppendMesh", "Memory allocation failed");
    ReleaseArray(xyz);
    ReleaseArray(normals);
    ReleaseArray(colors);
    ReleaseArray(faces);
    ReleaseTables();
    return;
  }
  // Zero counts skip the copy, since an empty mesh may have null arrays.
  const auto append = [](float* to, const float* own, std::int64_t ownCount, const float* more,
                         std::int64_t moreCount) {
    if (ownCount > 0) std::memcpy(to, own, 3 * static_cast<std::size_t>(ownCount) * sizeof(float));
    if (moreCount > 0)
      std::memcpy(to + 3 * ownCount, more, 3 * static_cast<std::size_t>(moreCount) * sizeof(float));
  };
  append(xyz, mesh_->GetVertices(), v0, other->GetVertices(), v1);
  append(normals, n0, v0, n1, v1);
  append(colors, c0, v0, c1, v1);
  if (t0 > 0) std::memcpy(faces, mesh_->GetFaces(), 3 * static_cast<std::size_t>(t0) * sizeof(std::int32_t));
  const std::int32_t* more = other->GetFaces();
  // Corners of `other` move up by the vertices placed before them: corner 7 becomes 107 when v0 is
  // 100. The sum stays below `vertices`, which was held to INT32_MAX above.
  const std::int32_t shift = static_cast<std::int32_t>(v0);
  const std::int64_t moreCorners = 3 * t1;
#pragma omp parallel for schedule(static)
  for (std::int64_t c = 0; c < moreCorners; ++c) faces[3 * t0 + c] = more[c] + shift;

  // Has to follow the last read from `other`: n1, c1 and `more` point into its arrays.
  other->Clear();
  mesh_->SwapVertices(static_cast<std::int32_t>(vertices), xyz);
  mesh_->SwapNormals(normals);
  mesh_->SwapColors(colors);
  mesh_->SwapFaces(static_cast<std::int32_t>(triangles), faces);
  ReleaseArray(xyz);
  ReleaseArray(normals);
  ReleaseArray(colors);
  ReleaseArray(faces);
  ReleaseTables();
}

// Starts the extremes at vertex 0 and lets the others widen them: (1,5,0) and (3,2,0) give min
// (1,2,0) and max (3,5,0). A NaN coordinate in a later vertex fails both comparisons and changes
// nothing. Without a mesh both arrays keep the caller's values.
void MeshPostProcessingPool::ComputeBoundingBox(float min[3], float max[3]) {
  if (!mesh_) return;
  const std::int32_t n = mesh_->GetVertexCount();
  const float* p = mesh_->GetVertices();
  if (n <= 0 || !p) {
    for (int a = 0; a < 3; ++a) min[a] = max[a];
    return;
  }
  // A reduction, not a critical section: the process-wide unnamed one may already be
  // held by the caller, and taking it again inside would never return.
  float lo0 = p[0], lo1 = p[1], lo2 = p[2], hi0 = p[0], hi1 = p[1], hi2 = p[2];
#pragma omp parallel for schedule(static) reduction(min : lo0, lo1, lo2) reduction(max : hi0, hi1, hi2)
  for (std::int32_t v = 0; v < n; ++v) {
    const float* q = p + 3 * static_cast<std::size_t>(v);
    if (q[0] < lo0) lo0 = q[0];
    if (q[0] > hi0) hi0 = q[0];
    if (q[1] < lo1) lo1 = q[1];
    if (q[1] > hi1) hi1 = q[1];
    if (q[2] < lo2) lo2 = q[2];
    if (q[2] > hi2) hi2 = q[2];
  }
  min[0] = lo0, min[1] = lo1, min[2] = lo2;
  max[0] = hi0, max[1] = hi1, max[2] = hi2;
}

}  // namespace quarra
