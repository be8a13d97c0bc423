#pragma once
// The vertices of a mesh read from a file as a refine's point source: weight 1 each,
// normals from the triangles when there are any, colours as bytes.
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra::tools {

class MeshVertices : public quarra::PointArraySource {
 public:
  explicit MeshVertices(quarra::Mesh& mesh) : mesh_(mesh) {}
  void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                         std::vector<float>& weights) override {
    const std::int32_t n = mesh_.GetVertexCount();
    const float* v = mesh_.GetVertices();
    const float* c = mesh_.EnsureColors();
    const float* normals = nullptr;
    if (mesh_.GetFaceCount() > 0) {
      mesh_.ComputeNormals();
      normals = mesh_.GetNormals();
    }
    points.clear();
    colors.clear();
    weights.clear();
    for (std::int32_t i = 0; i < n; ++i) {
      for (int a = 0; a < 3; ++a) points.push_back(v[3 * i + a]);
      for (int a = 0; a < 3; ++a) points.push_back(normals ? normals[3 * i + a] : 0.0f);
      for (int a = 0; a < 3; ++a) colors.push_back(c ? quarra::PlyColorByte(c[3 * i + a]) : 255);
      weights.push_back(1.0f);
    }
  }

 private:
  quarra::Mesh& mesh_;
};

}  // namespace quarra::tools
