#pragma once
// Host mesh records for the finishing tests: the arrays live in the object, the record
// points into them.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/frame/Odontex.h"

namespace quarra::testing {

struct MeshRecord {
  std::vector<float> vertices;
  std::vector<int> faces;
  KXMesh record{};

  MeshRecord() = default;
  MeshRecord(const MeshRecord& other) : vertices(other.vertices), faces(other.faces) { Bind(); }
  MeshRecord& operator=(const MeshRecord& other) {
    vertices = other.vertices;
    faces = other.faces;
    Bind();
    return *this;
  }
  // Points the record at the arrays (after they changed).
  void Bind();
  int AddVertex(float x, float y, float z);
  void AddTriangle(int a, int b, int c) { faces.insert(faces.end(), {a, b, c}); }
  void Translate(float dx, float dy, float dz);
  const KXMesh* get() const { return &record; }
};

// A grid of nx × ny vertices with the given spacing, lower corner (x0, y0), height z;
// triangles face +z, or -z when `facingDown`.
MeshRecord Grid(int nx, int ny, float spacing, float x0, float y0, float z, bool facingDown = false);
// A closed sphere of latitude rings × longitude segments, outward normals; each radius
// scaled by 1 + noise × (a fixed pseudo-random value in -1..1).
MeshRecord Sphere(float cx, float cy, float cz, float radius, int rings, int segments, float noise = 0.0f);
// Appends b's vertices and triangles to a.
void Append(MeshRecord& a, const MeshRecord& b);

}  // namespace quarra::testing
