#pragma once
// One hole of a mesh and the patch that closes it, shared by the hole finder, the
// triangulator, the flips and smoothing and the filler. Vertex index v < nV (the
// mesh's vertex count) names a mesh vertex, nV + k the patch's k-th new vertex.
// Patch triangles run against the loop direction, so they agree in orientation with
// the mesh triangles across the loop.
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

struct HolePatch {
  Mesh* mesh = nullptr;                  // not owned
  std::vector<std::int32_t> loop;        // border vertices in the direction of the border half-edges
  std::vector<float> newVertices;        // 6 per vertex: position, normal
  std::vector<std::int32_t> triangles;   // 6 per triangle: 3 vertices, then link k across the edge opposite corner k (-1: none)
  // nV as the patch was made; -1: the mesh's current count. Kept so that a patch still
  // names its own vertices after the filler has merged the patches into the mesh.
  std::int32_t baseVertexCount = -1;

  std::int32_t MeshVertexCount() const {
    return baseVertexCount >= 0 ? baseVertexCount : (mesh ? mesh->GetVertexCount() : 0);
  }
  std::int32_t NewVertexCount() const { return static_cast<std::int32_t>(newVertices.size() / 6); }
  std::int32_t TriangleCount() const { return static_cast<std::int32_t>(triangles.size() / 6); }

  // Position and normal of a vertex index (mesh or new vertex); the mesh's normals
  // are created when it has none.
  const float* Position(std::int32_t v) const {
    const std::int32_t n = MeshVertexCount();
    return v < n ? mesh->GetVertices() + 3 * static_cast<std::size_t>(v) : &newVertices[6 * static_cast<std::size_t>(v - n)];
  }
  float* MutablePosition(std::int32_t v) { return const_cast<float*>(Position(v)); }
  const float* Normal(std::int32_t v) const {
    const std::int32_t n = MeshVertexCount();
    if (v >= n) return &newVertices[6 * static_cast<std::size_t>(v - n) + 3];
    const float* normals = mesh->GetNormals() ? mesh->GetNormals() : mesh->EnsureNormals();
    return normals + 3 * static_cast<std::size_t>(v);
  }
  std::int32_t* Triangle(std::int32_t t) { return &triangles[6 * static_cast<std::size_t>(t)]; }
  const std::int32_t* Triangle(std::int32_t t) const { return &triangles[6 * static_cast<std::size_t>(t)]; }
  void AddTriangle(std::int32_t a, std::int32_t b, std::int32_t c) { triangles.insert(triangles.end(), {a, b, c, -1, -1, -1}); }
};

}  // namespace quarra
