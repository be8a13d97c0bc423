#pragma once
// Small generated meshes for the repair, island and geometry tests: planar grids,
// open cylinders and a latitude–longitude sphere, appended into one vertex and
// triangle list so several islands can share a mesh.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra::testing {

struct MeshBuilder {
  std::vector<float> xyz;
  std::vector<std::int32_t> faces;

  std::int32_t VertexCount() const { return static_cast<std::int32_t>(xyz.size() / 3); }
  std::int32_t Add(float x, float y, float z) {
    xyz.insert(xyz.end(), {x, y, z});
    return VertexCount() - 1;
  }
  void Triangle(std::int32_t a, std::int32_t b, std::int32_t c) { faces.insert(faces.end(), {a, b, c}); }

  // nx × ny vertices at (x0 + i·step, y0 + j·step, z), every quad split along the
  // same diagonal, triangles facing +z. Returns the first vertex.
  std::int32_t Grid(int nx, int ny, float step, float x0 = 0, float y0 = 0, float z = 0) {
    const std::int32_t first = VertexCount();
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) Add(x0 + i * step, y0 + j * step, z);
    const auto at = [&](int i, int j) { return first + j * nx + i; };
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    return first;
  }

  // An open cylinder along z through (cx, cy): `around` vertices per ring, `rings`
  // rings `step` apart, the last `drop` vertices left out (with their triangles).
  std::int32_t Cylinder(int around, int rings, float radius, float step, float cx, float cy,
                        int drop = 0) {
    const std::int32_t first = VertexCount();
    const int total = around * rings - drop;
    for (int k = 0; k < total; ++k) {
      const int i = k % around, j = k / around;
      const float a = 2 * 3.14159265f * i / around;
      Add(cx + radius * std::cos(a), cy + radius * std::sin(a), j * step);
    }
    const auto at = [&](int i, int j) { return j * around + (i % around); };
    for (int j = 0; j + 1 < rings; ++j)
      for (int i = 0; i < around; ++i) {
        const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        if (c < total) Triangle(first + a, first + b, first + c);
        if (c < total && d < total) Triangle(first + a, first + c, first + d);
      }
    return first;
  }

  // A closed sphere of `rings` latitude bands and `around` vertices per ring.
  std::int32_t Sphere(int around, int rings, float radius, float cx = 0, float cy = 0, float cz = 0) {
    const std::int32_t first = VertexCount();
    const std::int32_t north = Add(cx, cy, cz + radius);
    for (int j = 1; j < rings; ++j) {
      const float polar = 3.14159265f * j / rings;
      for (int i = 0; i < around; ++i) {
        const float a = 2 * 3.14159265f * i / around;
        Add(cx + radius * std::sin(polar) * std::cos(a), cy + radius * std::sin(polar) * std::sin(a),
            cz + radius * std::cos(polar));
      }
    }
    const std::int32_t south = Add(cx, cy, cz - radius);
    const auto at = [&](int i, int j) { return first + 1 + (j - 1) * around + (i % around); };
    for (int i = 0; i < around; ++i) {
      Triangle(north, at(i, 1), at(i + 1, 1));
      Triangle(south, at(i + 1, rings - 1), at(i, rings - 1));
    }
    for (int j = 1; j + 1 < rings; ++j)
      for (int i = 0; i < around; ++i) {
        Triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1));
        Triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j));
      }
    return first;
  }

  Mesh Build() const {
    Mesh mesh;
    mesh.SetVertices(VertexCount(), xyz.data());
    mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
    return mesh;
  }
};

}  // namespace quarra::testing
