/*
 * Holds an indexed mesh as triangles linked across their edges, plus a list of triangles for each
 * vertex, and collapses edges in it. BuildFromMesh must run first: it sizes both tables and
 * borrows the mesh's vertex array. Contract then edits records, lists and positions together, so
 * each later query or collapse sees the current surface. Indices stay stable meanwhile, as removed
 * triangles are marked rather than compacted; WriteBackToMesh hands the surviving ones to the
 * mesh.
 */
#include "engine/finishing/refine/TriangleTable.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {
namespace {

int SlotOf(const TriangleTable::Record& t, std::int32_t v) {
  for (int k = 0; k < 3; ++k) {
    if (t[k] == v) return k;
  }
  return -1;
}

bool Contains(const TriangleTable::Record& t, std::int32_t v) { return SlotOf(t, v) >= 0; }

struct V3 {
  float x, y, z;
};
V3 Sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Corners must be below the vertex count, because they index the incidence lists directly. A
// triangle with a negative corner keeps its slot but enters no list and gets no links.
void TriangleTable::BuildFromMesh(Mesh& mesh, const std::uint8_t* lockMask) {
  const std::int32_t n = mesh.GetVertexCount(), m = mesh.GetFaceCount();
  positions_ = mesh.GetVertices();
  lockMask_ = lockMask;
  incident_.assign(static_cast<std::size_t>(std::max(n, 0)), {});
  triangles_.assign(static_cast<std::size_t>(std::max(m, 0)), Record{-1, -1, -1, -1, -1, -1});
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < m; ++t) {
    for (int k = 0; k < 3; ++k) triangles_[t][k] = f[3 * t + k];
  }
#pragma omp parallel for schedule(static) if (n > 100000)
  for (std::int32_t v = 0; v < n; ++v) incident_[v].reserve(8);
  for (std::int32_t t = 0; t < m; ++t) {
    if (!IsValid(triangles_[t])) continue;
    for (int k = 0; k < 3; ++k) incident_[triangles_[t][k]].push_back(t);
  }
  // Serial and in ascending order, so that "the last match wins" on a non-manifold
  // edge has one meaning and each link is written by one side at a time.
  for (std::int32_t t = 0; t < m; ++t) {
    Record& tri = triangles_[t];
    if (!IsValid(tri)) continue;
    for (int k = 0; k < 3; ++k) {
      if (tri[3 + k] != -1) continue;
      const std::int32_t u = tri[(k + 1) % 3], w = tri[(k + 2) % 3];
      for (std::int32_t other : incident_[u]) {
        if (other == t) continue;
        Record& o = triangles_[other];
        // The same edge in the opposite direction: w -> u in `other`.
        const int su = SlotOf(o, u), sw = SlotOf(o, w);
        // Two triangles that run the edge in the same direction are not linked, so without another
        // match the edge counts as boundary.
        if (su < 0 || sw < 0 || (sw + 1) % 3 != su) continue;
        tri[3 + k] = other;
        // The slots 0, 1 and 2 add up to 3: with su = 0 and sw = 2 the third corner is 1, and its
        // link sits in slot 4.
        const int third = 3 - su - sw;
        o[3 + third] = t;
      }
    }
  }
}

// Returns 2 for an inner edge and 1 for a rim edge, where first equals last; more than 2 means a
// non-manifold edge.
int TriangleTable::EdgeOpposites(std::int32_t a, std::int32_t b, std::int32_t& first, std::int32_t& last) const {
  first = last = -1;
  int count = 0;
  for (std::int32_t t : incident_[a]) {
    const Record& tri = triangles_[t];
    if (!Contains(tri, b)) continue;
    std::int32_t third = -1;
    for (int k = 0; k < 3; ++k) {
      if (tri[k] != a && tri[k] != b) third = tri[k];
    }
    if (count == 0) first = third;
    last = third;
    ++count;
  }
  return count;
}

bool TriangleTable::OnBoundary(std::int32_t v) const {
  for (std::int32_t t : incident_[v]) {
    const Record& tri = triangles_[t];
    const int s = SlotOf(tri, v);
    // The two edges that meet at v lie opposite the other two corners, so the link opposite v
    // itself is not examined.
    if (s >= 0 && (tri[3 + (s + 1) % 3] == -1 || tri[3 + (s + 2) % 3] == -1)) return true;
  }
  return false;
}

// Every check comes before the first write, which is why a refusal leaves the tables intact. Locks
// are not consulted here; that is up to the caller.
int TriangleTable::Contract(std::int32_t a, std::int32_t b, const float position[3]) {
  // Link condition: the only common neighbours of a and b are the opposite vertices.
  std::vector<std::int32_t> common, others;
  for (std::int32_t t : incident_[a]) {
    const Record& tri = triangles_[t];
    if (Contains(tri, b)) {
      for (int k = 0; k < 3; ++k)
        if (tri[k] != a && tri[k] != b) common.push_back(tri[k]);
    } else {
      for (int k = 0; k < 3; ++k)
        if (tri[k] != a) others.push_back(tri[k]);
    }
  }
  for (std::int32_t c : common) {
    auto found = std::find(others.begin(), others.end(), c);
    // Erases one occurrence, the one from the next triangle around a. With the ring b, c, p, q, d,
    // others goes from c, p, p, q, q, d to p, p, q, q. A c left over after that still refuses the
    // collapse below, since c shares a triangle with b.
    if (found != others.end()) others.erase(found);
  }
  for (std::int32_t v : others) {
    for (std::int32_t t : incident_[b]) {
      if (Contains(triangles_[t], v)) return kLinkConditionViolated;
    }
  }
  // On a surface with a rim, an inner edge between two rim vertices may collapse only
  // when exactly one of its triangles is an ear (its third corner in no other
  // triangle): that removes the ear. With no ear the surface would be pinched at one
  // vertex, with two the last two triangles of a patch would vanish.
  if (OnBoundary(a) && OnBoundary(b)) {
    int ears = 0;
    for (std::int32_t c : common) ears += incident_[static_cast<std::size_t>(c)].size() == 1;
    // A rim edge has a single common vertex and is therefore refused here too.
    if (common.size() != 2 || ears != 1) return kLinkConditionViolated;
  }
  const auto flips = [&](std::int32_t vertex) {
    const float* p = Position(vertex);
    for (std::int32_t t : incident_[vertex]) {
      const Record& tri = triangles_[t];
      const int s = SlotOf(tri, vertex);
      const float* e1 = Position(tri[(s + 1) % 3]);
      const float* e2 = Position(tri[(s + 2) % 3]);
      const V3 edge = Sub(e1, e2);
      // Compares the normals before and after the move. For e1 = (0,0,0), e2 = (1,0,0) and p =
      // (0,1,0), moving to (0,-1,0) gives -1, a flip; moving to (0,0,0) gives 0 and passes, so a
      // triangle may become flat.
      if (Dot(Cross(Sub(position, e1), edge), Cross(Sub(p, e1), edge)) < 0.0f) return true;
    }
    return false;
  };
  if (flips(a)) return kFlipsAroundRemoved;
  if (flips(b)) return kFlipsAroundKept;

  const auto removeFrom = [&](std::int32_t vertex, std::int32_t t) {
    auto& list = incident_[vertex];
    auto found = std::find(list.begin(), list.end(), t);
    if (found == list.end()) {
      std::fputs("TriangleTable::Contract: [BUG] tables are not up-to-date\n", stdout);
      return;
    }
    list.erase(found);
  };
  const auto relink = [&](std::int32_t neighbour, std::int32_t from, std::int32_t to) {
    if (neighbour < 0) return;
    Record& nb = triangles_[neighbour];
    for (int s = 3; s < 6; ++s) {
      if (nb[s] == from) nb[s] = to;
    }
  };
  // A copy, because removeFrom erases from incident_[a] while the loop runs.
  const std::vector<std::int32_t> around = incident_[a];
  for (std::int32_t t : around) {
    Record& tri = triangles_[t];
    const int sa = SlotOf(tri, a);
    if (sa < 0) continue;
    const int sb = SlotOf(tri, b);
    if (sb < 0) {
      // The corner keeps its slot, so the neighbour links of this triangle stay right.
      tri[sa] = b;
      incident_[b].push_back(t);
      continue;
    }
    // The edges b–c and a–c of the vanishing triangle become one, so the neighbours across them
    // are linked to each other. If one is -1, the other gets -1 and that edge becomes rim.
    const std::int32_t na = tri[3 + sa], nb = tri[3 + sb];
    relink(na, t, nb);
    relink(nb, t, na);
    const Record corners = tri;
    for (int k = 0; k < 3; ++k) removeFrom(corners[k], t);
    tri = Record{-1, -1, -1, -1, -1, -1};
  }
  incident_[a].clear();
  float* pa = positions_ + 3 * static_cast<std::size_t>(a);
  float* pb = positions_ + 3 * static_cast<std::size_t>(b);
  // This is written before position is read, so position must not point at a's own entry in the
  // vertex array.
  pa[0] = pa[1] = pa[2] = -10.0f;
  pb[0] = position[0], pb[1] = position[1], pb[2] = position[2];
  return kContracted;
}

bool TriangleTable::WriteBackToMesh(Mesh& mesh) const {
  std::vector<std::int32_t> faces;
  std::vector<std::uint8_t> used(static_cast<std::size_t>(std::max(mesh.GetVertexCount(), 0)), 0);
  for (const Record& t : triangles_) {
    if (!IsValid(t)) continue;
    for (int k = 0; k < 3; ++k) {
      faces.push_back(t[k]);
      used[static_cast<std::size_t>(t[k])] = 1;
    }
  }
  if (!mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data())) return false;
  // Built after SetFaces so that it works on the surviving triangles. Their corners are all
  // flagged, which leaves unflagged just the vertices without a triangle, such as the collapsed
  // ones.
  MeshPostProcessingPool pool(&mesh);
  pool.KeepTrianglesByVertexFlags(used.data(), &mesh, false);
  mesh.ComputeNormals();
  return true;
}

}  // namespace quarra
