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

// Moves the listed vertices so the surface over them is as smooth as its fixed
// surroundings allow (tangent continuity). False when the system cannot be solved.
bool FairVertices(PedestalMesh& mesh, const std::vector<int>& vertices);
