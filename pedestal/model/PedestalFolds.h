#pragma once
#include <utility>
#include <vector>

#include "pedestal/model/PedestalMesh.h"

// Where the builder's working surface passes through itself.

// The pairs of triangles (face indices) that meet other than in a shared edge
// or corner, of those pairs where at least one triangle has a corner in
// `moved` (what stays where it was cannot have come to meet anything new).
std::vector<std::pair<int, int>> SelfIntersectingFaces(const PedestalMesh& mesh, const std::vector<int>& moved);

// Smooths the folds out of the surface: the movable vertices on intersecting
// triangles and those near them move to the mean of their neighbours, a few
// steps at a time, until no triangles meet or the rounds are spent. Only
// vertices in `movable` move. True when the surface no longer meets itself.
bool UntangleFolds(PedestalMesh& mesh, const std::vector<int>& movable);
