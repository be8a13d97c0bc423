/*
 * Builds small triangle meshes and keeps a KXMesh record pointing at their arrays. Growing an
 * array can move it, so Bind has to run after vertices or faces are added and before the record is
 * read. Grid, Sphere and Append do this themselves before they finish.
 */
#include "engine/finishing/tests/support/MeshRecords.h"

#include <cmath>
#include <cstdint>

namespace quarra::testing {

// Starts from an empty record, so nothing old survives, and gives null for an empty array.
void MeshRecord::Bind() {
  record = KXMesh{};
  record.vertices = vertices.empty() ? nullptr : vertices.data();
  record.vertex_count = static_cast<int>(vertices.size() / 3);
  record.faces = faces.empty() ? nullptr : faces.data();
  record.face_count = static_cast<int>(faces.size() / 3);
}

int MeshRecord::AddVertex(float x, float y, float z) {
  vertices.insert(vertices.end(), {x, y, z});
  return static_cast<int>(vertices.size() / 3) - 1;
}

// Changes values in place, so a bound record stays valid without another Bind.
void MeshRecord::Translate(float dx, float dy, float dz) {
  for (std::size_t i = 0; i < vertices.size(); i += 3) {
    vertices[i] += dx;
    vertices[i + 1] += dy;
    vertices[i + 2] += dz;
  }
}

MeshRecord Grid(int nx, int ny, float spacing, float x0, float y0, float z, bool facingDown) {
  MeshRecord m;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) m.AddVertex(x0 + spacing * i, y0 + spacing * j, z);
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // d lies diagonally opposite a. With nx = 3, i = 1 and j = 0 the corners are 1, 2, 4 and 5.
      const int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      if (facingDown) {
        m.AddTriangle(a, c, b);
        m.AddTriangle(b, c, d);
      } else {
        m.AddTriangle(a, b, c);
        m.AddTriangle(b, d, c);
      }
    }
  m.Bind();
  return m;
}

// `rings` must be at least 2, since both caps are fans onto a latitude ring.
MeshRecord Sphere(float cx, float cy, float cz, float radius, int rings, int segments, float noise) {
  MeshRecord m;
  std::uint32_t state = 12345u;
  auto jitter = [&] {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits give 0 up to just under 2, less 1. The fixed seed repeats the same mesh;
    // noise 0.1 keeps the factor within 0.9 to 1.1.
    return 1.0f + noise * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  };
  const double pi = 3.14159265358979323846;
  m.AddVertex(cx, cy, cz + radius * jitter());
  for (int r = 1; r < rings; ++r) {
    const double theta = pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      const double phi = 2.0 * pi * s / segments;
      const float k = radius * jitter();
      m.AddVertex(cx + static_cast<float>(k * std::sin(theta) * std::cos(phi)),
                  cy + static_cast<float>(k * std::sin(theta) * std::sin(phi)),
                  cz + static_cast<float>(k * std::cos(theta)));
    }
  }
  const int south = m.AddVertex(cx, cy, cz - radius * jitter());
  // The modulo closes the seam: with 8 segments ring(2, 8) is 9, the same vertex as ring(2, 0).
  auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  for (int s = 0; s < segments; ++s) m.AddTriangle(0, ring(1, s), ring(1, s + 1));
  for (int r = 1; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      m.AddTriangle(ring(r, s), ring(r + 1, s), ring(r + 1, s + 1));
      m.AddTriangle(ring(r, s), ring(r + 1, s + 1), ring(r, s + 1));
    }
  for (int s = 0; s < segments; ++s) m.AddTriangle(south, ring(rings - 1, s + 1), ring(rings - 1, s));
  m.Bind();
  return m;
}

void Append(MeshRecord& a, const MeshRecord& b) {
  // Read before the insert, as b's indices shift by the old vertex count. b must not be a itself.
  const int base = static_cast<int>(a.vertices.size() / 3);
  a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
  for (int f : b.faces) a.faces.push_back(f + base);
  a.Bind();
}

}  // namespace quarra::testing
