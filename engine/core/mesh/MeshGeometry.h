#pragma once
// Operations on vertex positions and distances along the edges of the pool's mesh:
// smoothing, grid snapping, selection growth, edge-path distances, nearest-vertex
// queries and a curvature test. None changes the topology, so the pool keeps its
// tables. Each returns quietly when the mesh, a table it needs or an input is missing.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {

// One answer of a nearest-vertex query.
struct VertexMatch {
  std::int32_t vertex;  // into the pool's mesh
  std::int32_t query;   // into the caller's points
  float distance;
};

struct PathStep {
  float distance;
  std::int32_t predecessor;  // −1 at the source
};
// Settled vertices of a shortest-path search.
using ShortestPathMap = std::map<std::int32_t, PathStep>;

// A distance field value that means "not reached yet".
inline constexpr float kNoDistance = 100.0f;

// Moves each vertex by λ/W · Σ wⱼ(qⱼ − p) over its neighbours, wⱼ = |qⱼ − p|.
void SmoothLaplacian(MeshPostProcessingPool& pool, std::int32_t iterations, float factor);
// Feature-preserving smoothing: each vertex becomes the weighted mean of its
// projections onto the (mollified) planes of the triangles near it.
void SmoothBilateral(MeshPostProcessingPool& pool, float sigmaF, float sigmaG, float radius);
// Snaps every coordinate toward zero to a multiple of 1/steps; one already on the grid
// (up to its float rounding) stays, so snapping again changes nothing.
void QuantizeVertices(MeshPostProcessingPool& pool, float steps);
// mode 1 grows the non-zero selection by one ring, 0 shrinks it; others do nothing.
void MorphVertexFlags(MeshPostProcessingPool& pool, std::uint8_t* flags, std::int32_t mode);
// Lowers distances along edges from the seeds (or from every vertex already holding
// a distance below maxDistance) while they stay below maxDistance.
void PropagateDistances(MeshPostProcessingPool& pool, float* distances, float maxDistance,
                        std::int32_t* predecessors = nullptr, const std::int32_t* seeds = nullptr,
                        std::int32_t seedCount = 0);
// Dijkstra from source until target settles; vertices already in `path` are settled.
void FindShortestPath(MeshPostProcessingPool& pool, ShortestPathMap& path, std::int32_t source,
                      std::int32_t target, float maxDistance);
// For each point (xyz triples) the nearest vertex closer than radius (0: closer than
// the tree's root radius, half the diagonal of the vertices' bounding box, so a point
// far outside finds none). May run from several threads on one pool at once.
void FindNearestVertices(MeshPostProcessingPool& pool, const float* points, std::int32_t count,
                         std::vector<VertexMatch>& matches, float radius);
void FindNearestVerticesOfMesh(MeshPostProcessingPool& pool, const Mesh* other,
                               std::vector<VertexMatch>& matches, float radius);
// Up to 30 vertices within radius of each point, written from matches[matchCount] on.
void FindVerticesNearPoints(MeshPostProcessingPool& pool, const float (*points)[3],
                            std::int32_t count, VertexMatch* matches, std::int32_t& matchCount,
                            double radius);
// Whether the triangles of at least 500 listed vertices form a smooth but clearly
// curved patch (the spread of its normals).
bool IsCurvedPatch(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& vertices);
// Solves x·b₁ + y·b₂ + z·b₃ = v; false (out = 0) for a singular basis or null input.
bool SolveBasisCoordinates(const float v[3], const float b1[3], const float b2[3],
                           const float b3[3], float out[3]);

// Unit normal of the triangle's plane scaled by twice its area.
void FaceVector(const float* a, const float* b, const float* c, float out[3]);

}  // namespace quarra
