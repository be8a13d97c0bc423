#pragma once
// Repairs of the defects that reconstruction, hole filling and cutting leave in a
// triangle mesh: undefined coordinates, degenerate and repeated triangles, folded
// edges, non-manifold edges and vertices, self-intersections and near-coincident
// vertices. Each works on the pool's own mesh and, where it removes something,
// rebuilds it through the pool's keep primitives (which drop the pool's tables).
// Without a mesh, or with a mesh without vertices, nothing happens and counts are 0.
// Triangle corners are trusted to lie in [0, n).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {

// Pairs (first, second) of intersecting triangles, first < second.
using TrianglePairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Drops vertices with a NaN coordinate (infinite ones stay) and every triangle using
// one. prefixCounts, when given, is (V₀, T₀) of a leading part of the mesh the caller
// tracks; both are lowered by what that part loses.
void RemoveNaNVertices(MeshPostProcessingPool& pool, std::int32_t* prefixCounts = nullptr);
// Drops triangles two of whose corners lie within 0.001 on every axis.
void RemoveDegenerateTriangles(MeshPostProcessingPool& pool);
// Drops every copy (the first included, any winding) of a repeated corner set. The
// vertices stay, even unused ones.
void RemoveDuplicateTriangles(MeshPostProcessingPool& pool);
// Drops every triangle at both ends of an edge whose two triangles face each other
// (unit normals with dot product below −0.95).
void RemoveFoldedEdges(MeshPostProcessingPool& pool);

// The larger of 8 and the longest list of the vertex-triangle table.
std::int32_t MaxValence(const ConnectionLists& vertexTriangles);

// flags[v] = 0 when an edge at v has more than one consistently oriented partner on
// one side, else 1. Needs the pool's vertex-triangle table.
void FlagNonManifoldEdges(MeshPostProcessingPool& pool, std::uint8_t* flags,
                          std::int32_t maxValence);
// Removes the vertices flagged above with their triangles; returns their number.
std::int32_t RemoveNonManifoldEdges(MeshPostProcessingPool& pool);
// Sets flags[v] = 0 for vertices whose triangles do not form one edge-connected,
// consistently oriented fan, re-examining the neighbours of removed vertices until
// nothing changes.
void FindNonManifoldVertices(MeshPostProcessingPool& pool, std::uint8_t* flags,
                             std::int32_t maxValence);
std::int32_t RemoveNonManifoldVertices(MeshPostProcessingPool& pool);

// Intersecting triangle pairs among triangles with vertices in one vertex-tree leaf; a
// pair seen in several leaves is listed once per leaf, in no fixed order.
void FindIntersectingTriangles(MeshPostProcessingPool& pool, TrianglePairs& pairs);
// Triangles a and b of the pool's mesh. Neighbours across an edge never intersect;
// one shared vertex intersects when an edge of one pierces the other.
bool TrianglesIntersect(MeshPostProcessingPool& pool, std::int32_t a, std::int32_t b);
bool TrianglesIntersect(const Mesh& mesh, std::int32_t a, std::int32_t b);
// Removes every triangle touching a corner of an intersecting triangle; returns the
// number of intersecting triangles found.
std::int32_t RemoveSelfIntersections(MeshPostProcessingPool& pool);

// Merges every vertex within `radius` of a kept vertex into it (positions are not
// averaged; at most 32 per search); collapsed triangles stay. A radius of 0 is the
// KD-tree's rule: the whole tree's radius (half its bounding-box diagonal), so nearly
// every vertex merges.
void MergeCloseVertices(MeshPostProcessingPool& pool, float radius);

}  // namespace quarra
