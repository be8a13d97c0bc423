#pragma once
#include <vector>

#include "pedestal/model/PedestalMesh.h"

// Hole work on the builder's working mesh. Half-edges and faces are named by
// their index in the mesh.

// One border half-edge per border cycle, each cycle named by its first
// half-edge in index order.
std::vector<int> BorderCycles(const PedestalMesh& mesh);

// The target vertices of the cycle of border half-edge `halfedge`, walking on.
std::vector<int> CycleVertices(const PedestalMesh& mesh, int halfedge);

// Closes the hole of border half-edge `halfedge` with triangles (new faces to
// `faces`), then refines them (new faces to `faces`, new vertices appended to
// `refined`). False when the hole gets no triangle, or `refined` is still empty
// afterwards.
bool TriangulateAndRefine(PedestalMesh& mesh, int halfedge, std::vector<int>& faces, std::vector<int>& refined);

// Moves the listed vertices so the surface over them is as smooth as its fixed
// surroundings allow (tangent continuity). False when the system cannot be solved.
bool FairVertices(PedestalMesh& mesh, const std::vector<int>& vertices);
