#pragma once
// Finds the small topological handles (tunnels and bridges) of a reconstructed scan
// mesh and takes them out. The mesh is cut into pieces by axis-aligned planes as long
// as a cut keeps every handle whole; a piece that no cut separates further is an
// island. The refine removes every vertex inside a small island's box; texture mapping
// erodes each island to a thin ring around its handle and cuts that ring out.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// One piece of the island search. The first piece wraps the caller's mesh without
// owning it; every other piece owns the mesh a split made for it.
struct MeshPiece {
  std::shared_ptr<Mesh> mesh;
  std::int32_t handles = 0;
  bool ownsMesh = true;
};

// A piece wrapping `mesh` (not owned) with its handle count.
MeshPiece WrapMesh(Mesh& mesh);

// Cuts the piece's mesh at 0.5, 0.35 and 0.65 of each axis, longest axis first, and
// returns the first pair of halves that keeps the piece's handle count and of which
// both are non-empty and manifold; when none does, both halves carry 0 handles.
std::pair<MeshPiece, MeshPiece> SplitPiece(const MeshPiece& piece);

// The islands of the mesh: pieces of `handles` > 0 that no split separates. With
// checkStop a stop request of the refine, tested before each piece is split, ends the
// search with false.
bool FindIslands(Mesh& mesh, std::int32_t handles, bool checkStop, std::vector<MeshPiece>& islands);

// Crops the island around its handles: the box sides x and y move inward by one unit
// while the handle count stays, then whole border rings are peeled while it stays.
void ShrinkAroundHandles(Mesh& island);

namespace RefineMent {

// Removes every vertex inside the box of an island whose box volume stays below
// `boxVolume` and which holds fewer than vertexFraction × the vertex count. False,
// with the mesh unchanged, when the mesh is not manifold.
bool MeshIslandProcess(Mesh& mesh, float vertexFraction, float boxVolume);

// Cuts a ring around every handle out of the mesh: 1 when done or nothing to do, -1
// (mesh unchanged) for a null or non-manifold mesh, a stop request, an island that
// cannot be marked, or a cut that would leave no triangle.
int RemoveMeshIslands(Mesh* mesh);

}  // namespace RefineMent
}  // namespace quarra
