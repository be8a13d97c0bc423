#pragma once
// Texture coordinates for one mesh structure by least-squares conformal maps. Two
// vertices are pinned: the vertices nearest to the points at one eighth and seven
// eighths along the longest skeleton path of the structure's silhouette seen along
// z (u = 0 and u = 1 at v = 0.5), or, when the silhouette gives no such pair, the
// vertices with the smallest and largest coordinates of a plain projection.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/texture/lscm/LeastSquaresSystem.h"

namespace quarra {

class MeshParameterizer {
 public:
  virtual ~MeshParameterizer() = default;

  // Flattens `input` (expressed in the frame M, restored on return up to rounding)
  // into texture coordinates that `output` (same vertex count) receives with the
  // input's positions, normals and faces.
  virtual bool Parameterize(Mesh& input, Mesh& output, const Matrix4x4& M) = 0;

  std::int32_t VertexCount() const { return vertexCount_; }
  std::int32_t FaceCount() const { return faceCount_; }
  const std::vector<float>& TextureCoordinates() const { return textureCoordinates_; }
  const std::vector<std::uint8_t>& PinnedFlags() const { return pinned_; }
  // min x, y, z, max x, y, z, extent x, y, z; extents -1 until computed.
  const std::array<float, 9>& BoundingBox() const { return boundingBox_; }

 protected:
  std::int32_t vertexCount_ = 0;
  std::int32_t faceCount_ = 0;
  std::vector<float> textureCoordinates_;  // u, v per vertex
  std::vector<float> positions_;           // x, y, z per vertex
  std::vector<std::int32_t> faces_;        // three vertex indices per face
  std::vector<std::uint8_t> pinned_;       // 1: pinned
  std::array<float, 9> boundingBox_{0, 0, 0, 0, 0, 0, -1, -1, -1};
};

class MeshParameterizer_LSCM : public MeshParameterizer {
 public:
  // False when the solve did not converge or fewer than two distinct vertices could be
  // pinned (a single pin leaves the map free to collapse to a point). The texture
  // coordinates are written in every case.
  bool Parameterize(Mesh& input, Mesh& output, const Matrix4x4& M) override;

  // The steps of Parameterize.
  void LoadMesh(const Mesh& mesh);
  void ComputeBoundingBox();
  // Pins from the silhouette's skeleton; falls back to the projection when the
  // skeleton is empty or both of its points are nearest to one vertex.
  void SelectPinnedVertices();
  void SelectPinnedVerticesByProjection();
  void LockPinnedVertices(LeastSquaresSystem& system) const;
  void AddTriangleRelations(LeastSquaresSystem& system, std::int32_t face) const;
  // Locks the pins in `system` (2 x vertex count variables), begins it and adds the
  // two rows of every face.
  void BuildSystem(LeastSquaresSystem& system) const;
  // Builds and solves the system and copies its values into the texture coordinates.
  bool SolveTextureCoordinates();
  void ComputeUVBounds();
  // Moves the minima to 0 and scales each axis whose extent exceeds 1 to [0, 1].
  void NormalizeTextureCoordinates();

  std::int32_t PinnedCount() const;
  // min v, max v, min u, max u, u extent, v extent.
  const std::array<float, 6>& UVBounds() const { return uvBounds_; }

 private:
  std::array<float, 6> uvBounds_{0, 0, 0, 0, -1, -1};
};

// Rows and columns of the silhouette raster for x and y extents ex, ey: 256 along the
// longer axis, the other in proportion, truncated and made even.
void PinRasterSize(float ex, float ey, int& rows, int& columns);

}  // namespace quarra
