#pragma once
// The triangle mesh every stage hands around: parallel raw arrays (so they can be
// written to files and handed to GPU code in one block) with lazy creation of the
// optional arrays and buffer exchange without copying. Every array is one block of
// the library heap (LibraryHeap.h); buffers given to the Swap* calls must come from
// there too. A present normal, colour or texture-coordinate array always has one
// entry per vertex: whatever changes the vertex count drops them.
#include <cstdint>
#include <string>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

class Mesh {
 public:
  Mesh() = default;
  Mesh(const Mesh& other);
  Mesh(Mesh&& other) noexcept;
  Mesh& operator=(const Mesh& other);
  Mesh& operator=(Mesh&& other) noexcept;  // the source is left empty
  ~Mesh();

  // Frees the five arrays and sets both counts to 0; the texture file name stays.
  void Clear();

  std::int32_t GetVertexCount() const { return vertexCount_; }
  std::int32_t GetFaceCount() const { return faceCount_; }
  float* GetVertices() { return vertices_; }
  const float* GetVertices() const { return vertices_; }
  std::int32_t* GetFaces() { return faces_; }
  const std::int32_t* GetFaces() const { return faces_; }
  float* GetNormals() { return normals_; }
  const float* GetNormals() const { return normals_; }
  float* GetColors() { return colors_; }
  const float* GetColors() const { return colors_; }
  const float* GetTextureCoordinates() const { return texCoords_; }
  std::string GetTextureFile() const { return textureFile_; }
  // Per-axis extremes of the vertices; without vertices max is set to the given min.
  void GetBoundingBox(float min[3], float max[3]) const;

  // Get or create (zero normals; colours and texture coordinates of 1.0). With no
  // vertices nothing is created; null when the array cannot be had.
  float* EnsureNormals();
  float* EnsureColors();
  float* EnsureTextureCoordinates();

  // Copy in `count` vertices (zeros when data is null). Another count drops normals,
  // colours and texture coordinates. False, with no vertices, on allocation failure.
  bool SetVertices(std::int32_t count, const float* data);
  bool SetFaces(std::int32_t count, const std::int32_t* data);
  // False for null data or an array that cannot be had.
  bool SetNormals(const float* data);
  bool SetColors(const float* data);
  bool SetTextureCoordinates(const float* data);
  void SetTextureFile(const std::string& name) { textureFile_ = name; }

  // Exchange arrays with the caller (who then owns and frees the old one).
  bool SwapVertices(std::int32_t count, float*& buffer);
  bool SwapFaces(std::int32_t count, std::int32_t*& buffer);
  // Only when the mesh has vertices.
  bool SwapNormals(float*& buffer);
  bool SwapColors(float*& buffer);
  bool SwapTextureCoordinates(float*& buffer);

  // The array pointers themselves, for whole-buffer hand-over; counts are the caller's.
  float*& VertexArrayRef() { return vertices_; }
  float*& NormalArrayRef() { return normals_; }
  std::int32_t*& FaceArrayRef() { return faces_; }
  float*& ColorArrayRef() { return colors_; }
  float*& TextureCoordinateArrayRef() { return texCoords_; }
  // Sets the counts after a hand-over through the references above.
  void SetCounts(std::int32_t vertexCount, std::int32_t faceCount) {
    vertexCount_ = vertexCount;
    faceCount_ = faceCount;
  }

  // p -> R p + t for vertices, n -> R n for normals (not renormalised).
  void Transform(const Matrix4x4& matrix);
  // Vertex normals: each triangle adds its unit normal weighted by the sine of its
  // angle at the vertex; unused vertices and degenerate corners give (0, 0, 0).
  void ComputeNormals();

 private:
  void FreeArrays();
  void FreePerVertexExtras();

  std::int32_t vertexCount_ = 0;
  std::int32_t faceCount_ = 0;
  float* vertices_ = nullptr;
  float* normals_ = nullptr;
  std::int32_t* faces_ = nullptr;
  float* colors_ = nullptr;
  float* texCoords_ = nullptr;
  std::string textureFile_;
};

}  // namespace quarra
