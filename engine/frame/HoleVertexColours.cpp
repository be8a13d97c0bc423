/*
 * Finds the vertices of filled holes by colour and either repaints them or cuts away their
 * triangles, in place, scaling the mesh's float colours by 255 to compare them with byte colours.
 */
#include "engine/frame/HoleVertexColours.h"

#include <cmath>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"

namespace quarra {

void RecolorHoleVertices(Mesh& mesh, const std::array<std::uint8_t, 3>& oldColour,
                         const std::array<std::uint8_t, 3>& newColour) {
  float* colours = mesh.GetColors();
  if (colours == nullptr) return;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    float* c = colours + 3 * static_cast<std::size_t>(v);
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float d = c[k] * 255.0f - static_cast<float>(oldColour[static_cast<std::size_t>(k)]);
      d2 += d * d;
    }
    // One channel off by 1 gives d2 = 1 and still matches; two channels off by 1 give 2 and do
    // not.
    if (d2 > 1.0f) continue;
    for (int k = 0; k < 3; ++k) c[k] = static_cast<float>(newColour[static_cast<std::size_t>(k)]) / 255.0f;
  }
}

void CutHolePatches(Mesh& mesh, const std::array<std::uint8_t, 3>& holeColour) {
  const float* colours = mesh.GetColors();
  if (colours == nullptr) return;
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(mesh.GetVertexCount()), 0);
  for (std::size_t v = 0; v < keep.size(); ++v) {
    for (std::size_t k = 0; k < 3; ++k) {
      // Tested per channel, not by distance: offsets of 0.9 in all three still count as hole
      // colour here, though d2 would be 2.43 above.
      if (std::fabs(colours[3 * v + k] * 255.0f - static_cast<float>(holeColour[k])) >= 1.0f) keep[v] = 1;
    }
  }
  MeshPostProcessingPool pool(&mesh);
  pool.KeepTrianglesByVertexFlags(keep.data(), &mesh, false);
  RemoveNonManifoldVertices(pool);
  RemoveNonManifoldEdges(pool);
  RemoveFoldedEdges(pool);
}

}  // namespace quarra
