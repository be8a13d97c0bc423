#pragma once
#include <functional>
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
// The triangles come from the search over the border's 3D Delaunay
// triangulation. Where that finds none, the search over all triangulations
// (cubic in the border's length) runs only on borders of at most
// kCubicHoleLimit vertices; a longer border is cut first into pieces of about
// kHoleSectionSize vertices by chords from its run of `onSide` vertices (the
// jaw's border) to the rest, and each piece is closed on its own. Without such
// a run a long hole that the Delaunay search cannot close fails.
constexpr int kCubicHoleLimit = 160;
constexpr int kHoleSectionSize = 80;
bool TriangulateAndRefine(PedestalMesh& mesh, int halfedge, std::vector<int>& faces, std::vector<int>& refined,
                          const std::function<bool(int)>& onSide = {});

// The long-hole path of TriangulateAndRefine on its own: the hole of border
// half-edge `halfedge` cut into pieces by chords from its longest run of
// `onSide` vertices to the rest of its border, each piece closed with the
// polyline hole filling; the new faces go to `faces`. False when there is no
// such run or a piece gets no triangle (the mesh is then unchanged), or when
// the mesh refuses a triangle.
bool CloseHoleInPieces(PedestalMesh& mesh, int halfedge, const std::function<bool(int)>& onSide, std::vector<int>& faces);

// Moves the listed vertices so the surface over them is as smooth as its fixed
// surroundings allow (tangent continuity). False when the system cannot be solved.
bool FairVertices(PedestalMesh& mesh, const std::vector<int>& vertices);
