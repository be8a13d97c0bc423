#pragma once
// Small meshes and patches for the hole tests: loops of given positions with given
// normals on a mesh without triangles, and grids with punched holes.
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/HolePatch.h"

namespace quarra::testing {

// A mesh holding the points (no triangles), every vertex normal `normal`.
inline Mesh PointMesh(const std::vector<float>& xyz, const float normal[3]) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  float* n = mesh.EnsureNormals();
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v)
    for (int a = 0; a < 3; ++a) n[3 * v + a] = normal[a];
  return mesh;
}

// Points on a circle in z = 0, counter-clockwise seen from +z.
inline std::vector<float> Ring(int count, float radius) {
  std::vector<float> xyz;
  for (int i = 0; i < count; ++i) {
    const double a = 2.0 * 3.14159265358979 * i / count;
    xyz.insert(xyz.end(), {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0.0f});
  }
  return xyz;
}

inline HolePatch LoopPatch(Mesh& mesh) {
  HolePatch p;
  p.mesh = &mesh;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) p.loop.push_back(v);
  return p;
}

inline Mesh ToMesh(const MeshBuilder& b) {
  Mesh mesh;
  mesh.SetVertices(b.VertexCount(), b.xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(b.faces.size() / 3), b.faces.data());
  return mesh;
}

// Removes every triangle with a corner within `radius` of `centre` (x, y).
inline void Punch(MeshBuilder& b, float cx, float cy, float radius) {
  std::vector<std::int32_t> kept;
  for (std::size_t t = 0; t < b.faces.size(); t += 3) {
    bool near = false;
    for (int k = 0; k < 3; ++k) {
      const float* p = &b.xyz[3 * static_cast<std::size_t>(b.faces[t + k])];
      near = near || std::hypot(p[0] - cx, p[1] - cy) < radius;
    }
    if (!near) kept.insert(kept.end(), b.faces.begin() + static_cast<std::ptrdiff_t>(t),
                           b.faces.begin() + static_cast<std::ptrdiff_t>(t) + 3);
  }
  b.faces.swap(kept);
}

// Every directed loop edge of the patch's loop is used by exactly one patch triangle,
// in the opposite direction.
inline bool ClosesLoopOnce(const HolePatch& p) {
  const std::size_t n = p.loop.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t a = p.loop[i], b = p.loop[(i + 1) % n];
    int uses = 0;
    for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
      const std::int32_t* c = p.Triangle(t);
      for (int k = 0; k < 3; ++k) uses += (c[k] == b && c[(k + 1) % 3] == a) ? 1 : 0;
    }
    if (uses != 1) return false;
  }
  return true;
}

// Links point back and share the edge they name.
inline bool LinksSymmetric(const HolePatch& p) {
  for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
    const std::int32_t* c = p.Triangle(t);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = c[3 + k];
      if (u == -1) continue;
      const std::int32_t* d = p.Triangle(u);
      if (d[3] != t && d[4] != t && d[5] != t) return false;
      const std::int32_t e0 = c[(k + 1) % 3], e1 = c[(k + 2) % 3];
      bool has0 = false, has1 = false;
      for (int s = 0; s < 3; ++s) has0 = has0 || d[s] == e0, has1 = has1 || d[s] == e1;
      if (!has0 || !has1) return false;
    }
  }
  return true;
}

// Holes of the mesh besides its outer border.
inline std::size_t HoleCount(Mesh& mesh) {
  std::vector<HolePatch> holes;
  BoundaryLoopCollector(&mesh, false, true).CollectHoles(holes, nullptr);
  return holes.size();
}

// Every directed edge in at most one triangle: no edge has more than two triangles
// and two triangles on one edge run opposite ways.
inline bool EdgeManifold(const Mesh& mesh) {
  std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k)
      if (++directed[{f[3 * t + k], f[3 * t + (k + 1) % 3]}] > 1) return false;
  return true;
}

}  // namespace quarra::testing
