/*
 * Owns a mesh's raw arrays: allocates, copies, exchanges and frees them, transforms them and
 * computes normals from the faces. The two counts say how long the arrays are, so SetVertices and
 * SetFaces change count and pointer together and fall back to a count of 0 when an allocation
 * fails. Copy assignment goes through the copy constructor and then move assignment. The Ensure
 * calls create an optional array on first need, and the setters of those arrays and ComputeNormals
 * build on them.
 */
#include "engine/core/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/memory/LibraryHeap.h"

namespace quarra {
namespace {

template <typename T>
T* CopyArray(const T* source, std::size_t count) {
  if (!source || count == 0) return nullptr;
  T* copy = LibraryAllocateArray<T>(count);
  if (copy) std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

template <typename T>
void Release(T*& array) {
  LibraryRelease(array);
  array = nullptr;
}

float* FilledFloats(std::size_t count, float value) {
  float* array = LibraryAllocateArray<float>(count);
  if (array) std::fill(array, array + count, value);
  return array;
}

// Widens before multiplying: 800,000,000 vertices need 2,400,000,000 floats, more than a signed
// 32-bit integer holds. A negative count gives 0.
std::size_t Size(std::int32_t count, int per) {
  return count > 0 ? static_cast<std::size_t>(count) * per : 0;
}

}  // namespace

Mesh::Mesh(const Mesh& other) : vertexCount_(other.vertexCount_), faceCount_(other.faceCount_) {
  if (vertexCount_ > 0) {
    const std::size_t n3 = Size(vertexCount_, 3);
    vertices_ = CopyArray(other.vertices_, n3);
    // Without positions the vertex count must not survive, so the copy ends up with no vertices.
    // The optional arrays may fail one by one and then just stay null.
    if (!vertices_) {
      vertexCount_ = 0;
    } else {
      normals_ = CopyArray(other.normals_, n3);
      colors_ = CopyArray(other.colors_, n3);
      texCoords_ = CopyArray(other.texCoords_, Size(vertexCount_, 2));
      textureFile_ = other.textureFile_;
    }
  }
  if (faceCount_ > 0) {
    faces_ = CopyArray(other.faces_, Size(faceCount_, 3));
    if (!faces_) faceCount_ = 0;
  }
}

// The in-class initialisers have already set the pointers to null, so the assignment finds nothing
// to free.
Mesh::Mesh(Mesh&& other) noexcept { *this = std::move(other); }

Mesh& Mesh::operator=(const Mesh& other) {
  // The full copy exists before the move frees the old arrays, and the temporary then dies empty.
  if (this != &other) *this = Mesh(other);
  return *this;
}

Mesh& Mesh::operator=(Mesh&& other) noexcept {
  if (this == &other) return *this;
  FreeArrays();
  vertexCount_ = std::exchange(other.vertexCount_, 0);
  faceCount_ = std::exchange(other.faceCount_, 0);
  vertices_ = std::exchange(other.vertices_, nullptr);
  normals_ = std::exchange(other.normals_, nullptr);
  faces_ = std::exchange(other.faces_, nullptr);
  colors_ = std::exchange(other.colors_, nullptr);
  texCoords_ = std::exchange(other.texCoords_, nullptr);
  textureFile_ = std::move(other.textureFile_);
  // A moved-from string holds an unspecified value, so it is emptied explicitly.
  other.textureFile_.clear();
  return *this;
}

Mesh::~Mesh() { FreeArrays(); }

void Mesh::FreePerVertexExtras() {
  Release(normals_);
  Release(colors_);
  Release(texCoords_);
}

void Mesh::FreeArrays() {
  FreePerVertexExtras();
  Release(vertices_);
  Release(faces_);
}

void Mesh::Clear() {
  FreeArrays();
  vertexCount_ = 0;
  faceCount_ = 0;
}

void Mesh::GetBoundingBox(float min[3], float max[3]) const {
  for (int k = 0; k < 3; ++k) max[k] = min[k];
  if (vertexCount_ <= 0 || !vertices_) return;
  // Starts from the first vertex, not from the caller's min: (1, 5, 0) and (3, 2, 0) give min (1,
  // 2, 0) and max (3, 5, 0).
  for (int k = 0; k < 3; ++k) min[k] = max[k] = vertices_[k];
  for (std::int32_t i = 1; i < vertexCount_; ++i)
    for (int k = 0; k < 3; ++k) {
      const float v = vertices_[3 * i + k];
      min[k] = std::min(min[k], v);
      max[k] = std::max(max[k], v);
    }
}

float* Mesh::EnsureNormals() {
  // An array that exists is returned with whatever it holds; the fill value applies only to a new
  // one.
  if (!normals_ && vertexCount_ > 0) normals_ = FilledFloats(Size(vertexCount_, 3), 0.0f);
  return normals_;
}

float* Mesh::EnsureColors() {
  if (!colors_ && vertexCount_ > 0) colors_ = FilledFloats(Size(vertexCount_, 3), 1.0f);
  return colors_;
}

float* Mesh::EnsureTextureCoordinates() {
  if (!texCoords_ && vertexCount_ > 0) texCoords_ = FilledFloats(Size(vertexCount_, 2), 1.0f);
  return texCoords_;
}

bool Mesh::SetVertices(std::int32_t count, const float* data) {
  count = std::max<std::int32_t>(count, 0);
  // An equal count reuses the block and keeps the optional arrays, so old normals stay until they
  // are set or computed again. With another count the old block is freed before data is read, so
  // data must not point into it.
  if (count != vertexCount_) {
    FreePerVertexExtras();
    Release(vertices_);
    vertexCount_ = count;
    if (count > 0) {
      vertices_ = LibraryAllocateArray<float>(Size(count, 3));
      if (!vertices_) {
        vertexCount_ = 0;
        return false;
      }
    }
  }
  if (vertices_) {
    const std::size_t n = Size(vertexCount_, 3);
    if (data)
      std::memcpy(vertices_, data, n * sizeof(float));
    else
      std::fill(vertices_, vertices_ + n, 0.0f);
  }
  return true;
}

bool Mesh::SetFaces(std::int32_t count, const std::int32_t* data) {
  count = std::max<std::int32_t>(count, 0);
  // Faces do not affect the per-vertex arrays, so a new count frees only the index array. Indices
  // are stored unchecked.
  if (count != faceCount_) {
    Release(faces_);
    faceCount_ = count;
    if (count > 0) {
      faces_ = LibraryAllocateArray<std::int32_t>(Size(count, 3));
      if (!faces_) {
        faceCount_ = 0;
        return false;
      }
    }
  }
  if (faces_) {
    const std::size_t n = Size(faceCount_, 3);
    if (data)
      std::memcpy(faces_, data, n * sizeof(std::int32_t));
    else
      std::fill(faces_, faces_ + n, 0);
  }
  return true;
}

bool Mesh::SetNormals(const float* data) {
  if (!data || !EnsureNormals()) return false;
  std::memcpy(normals_, data, Size(vertexCount_, 3) * sizeof(float));
  return true;
}

bool Mesh::SetColors(const float* data) {
  if (!data || !EnsureColors()) return false;
  std::memcpy(colors_, data, Size(vertexCount_, 3) * sizeof(float));
  return true;
}

bool Mesh::SetTextureCoordinates(const float* data) {
  if (!data || !EnsureTextureCoordinates()) return false;
  std::memcpy(texCoords_, data, Size(vertexCount_, 2) * sizeof(float));
  return true;
}

bool Mesh::SwapVertices(std::int32_t count, float*& buffer) {
  // The count describes the incoming buffer, which must hold three floats per vertex. Optional
  // arrays sized for another count are freed here.
  if (count != vertexCount_) {
    FreePerVertexExtras();
    vertexCount_ = count;
  }
  std::swap(vertices_, buffer);
  return true;
}

bool Mesh::SwapFaces(std::int32_t count, std::int32_t*& buffer) {
  faceCount_ = count;
  std::swap(faces_, buffer);
  return true;
}

bool Mesh::SwapNormals(float*& buffer) {
  // Without vertices nothing is exchanged and the buffer stays with the caller, though the call
  // still returns true. The colour and texture-coordinate swaps do the same.
  if (vertexCount_ > 0) std::swap(normals_, buffer);
  return true;
}

bool Mesh::SwapColors(float*& buffer) {
  if (vertexCount_ > 0) std::swap(colors_, buffer);
  return true;
}

bool Mesh::SwapTextureCoordinates(float*& buffer) {
  if (vertexCount_ > 0) std::swap(texCoords_, buffer);
  return true;
}

void Mesh::Transform(const Matrix4x4& matrix) {
  // A count without a vertex array becomes 0 here, so neither loop runs.
  const std::int32_t n = vertices_ ? vertexCount_ : 0;
  float* v = vertices_;
#pragma omp parallel for schedule(static)
  for (std::int32_t i = 0; i < n; ++i) {
    float* p = v + 3 * static_cast<std::size_t>(i);
    matrix.TransformPoint(p[0], p[1], p[2], p);
  }
  if (!normals_) return;
  float* nv = normals_;
#pragma omp parallel for schedule(static)
  for (std::int32_t i = 0; i < n; ++i) {
    float* p = nv + 3 * static_cast<std::size_t>(i);
    matrix.TransformDirection(p[0], p[1], p[2], p);
  }
}

void Mesh::ComputeNormals() {
  float* normals = EnsureNormals();
  if (!normals) return;
  const std::size_t n3 = Size(vertexCount_, 3);
  // EnsureNormals may return the normals of an earlier run, and the sums must start from zero.
  std::fill(normals, normals + n3, 0.0f);
  const float* v = vertices_;
  // Triangles share vertices, so the sums run in triangle order on one thread.
  for (std::int32_t f = 0; f < faceCount_; ++f) {
    const std::int32_t* tri = faces_ + 3 * static_cast<std::size_t>(f);
    // A triangle naming a vertex the mesh does not have would write outside the array.
    if (std::any_of(tri, tri + 3, [this](std::int32_t i) { return i < 0 || i >= vertexCount_; }))
      continue;
    const float* p0 = v + 3 * static_cast<std::size_t>(tri[0]);
    const float* p1 = v + 3 * static_cast<std::size_t>(tri[1]);
    const float* p2 = v + 3 * static_cast<std::size_t>(tri[2]);
    const float e0[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};  // p0 - p1
    const float e1[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};  // p1 - p2
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};  // p2 - p0
    const float a = std::sqrt(e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2]);
    const float b = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    const float c = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    // The cross product of two edges points along the face normal, and its length is twice the
    // triangle's area.
    const float face[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                           e0[0] * e1[1] - e0[1] * e1[0]};
    // |face| over the two edges meeting at a corner is the sine of that corner's angle.
    const float ca = c * a, ba = b * a, cb = c * b;
    // Edges a and c meet at p0, a and b at p1, b and c at p2. For (0, 0, 0), (3, 0, 0), (0, 4, 0)
    // the face vector is (0, 0, 12) and a, b, c are 3, 5, 4, so the corners add z values of 12/12
    // = 1, 12/15 = 0.8 and 12/20 = 0.6. A product of 1e-6 or less gets weight 0, which avoids
    // dividing by zero.
    const float w[3] = {ca > 1e-6f ? 1.0f / ca : 0.0f, ba > 1e-6f ? 1.0f / ba : 0.0f,
                        cb > 1e-6f ? 1.0f / cb : 0.0f};
    for (int k = 0; k < 3; ++k) {
      float* out = normals + 3 * static_cast<std::size_t>(tri[k]);
      out[0] += face[0] * w[k];
      out[1] += face[1] * w[k];
      out[2] += face[2] * w[k];
    }
  }
  // The sums are complete, and each pass below touches only its own vertex, so threads cannot
  // collide.
  const std::int32_t n = vertexCount_;
#pragma omp parallel for schedule(static)
  for (std::int32_t i = 0; i < n; ++i) {
    float* p = normals + 3 * static_cast<std::size_t>(i);
    const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    // A sum near zero, from an unused vertex or from faces that cancel out, is left as it is
    // instead of being divided by its length.
    if (length > 1e-12) {
      p[0] = static_cast<float>(p[0] / length);
      p[1] = static_cast<float>(p[1] / length);
      p[2] = static_cast<float>(p[2] / length);
    }
  }
}

}  // namespace quarra
