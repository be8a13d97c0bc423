#pragma once
// Which islands (edge-connected components) of the pool's mesh survive, and cropping
// by an axis-aligned box. Each operation decides a keep flag per vertex and rebuilds
// the mesh with the triangles whose three corners are kept. A pool without a mesh, or
// a mesh without vertices, is left as it is.
#include <cstdint>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {

// Sides of a box (origin o, size s) on which a point lies outside it.
enum BoxSide : std::int32_t {
  kBelowMinX = 1,
  kAboveMaxX = 2,
  kBelowMinY = 4,
  kAboveMaxY = 8,
  kBelowMinZ = 16,
  kAboveMaxZ = 32,
};

struct IslandSize {
  std::int32_t label;
  std::int32_t size;  // vertices
};

// One entry per island, largest first.
std::vector<IslandSize> SortedIslandSizes(MeshPostProcessingPool& pool);

// Keeps islands of at least minVertices vertices and, with the box, also those with a
// vertex outside it on a side of sideMask. Returns the box sides touched by the kept
// islands (0 without the box).
std::int32_t RemoveSmallIslands(MeshPostProcessingPool& pool, std::int32_t minVertices,
                                bool useBox, const float boxOrigin[3], const float boxSize[3],
                                std::int32_t sideMask);
// Keeps the largest island, those of more than 10,000 vertices, those a cylinder fits,
// and every vertex whose protection byte is not 0.
void RemoveMinorIslands(MeshPostProcessingPool& pool, const std::uint8_t* protect = nullptr);
// Marks kept every vertex of an island after the first of `sizes` with more than 1,999
// vertices when a cylinder fits its not-yet-kept vertices.
void RescueCylindricalIslands(MeshPostProcessingPool& pool, const std::vector<IslandSize>& sizes,
                              std::uint8_t* keep);
// Keeps the largest island (ties: the lower label) and the protected vertices.
void KeepLargestIsland(MeshPostProcessingPool& pool, const std::uint8_t* protect = nullptr);
// box = (min x, min y, min z, max x, max y, max z), bounds inclusive. Keeps what is
// inside, or with invert what is not; triangles across the boundary go either way.
void CropByBox(MeshPostProcessingPool& pool, const float box[6], bool invert);

// Whether a cylinder (radius up to 10) fits a point cloud given as xyz triples:
// normals from neighbours within 0.3, a sampled fit, and at least one inlier.
bool FitsCylinder(const std::vector<float>& xyz);

}  // namespace quarra
