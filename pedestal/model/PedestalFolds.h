#pragma once
#include <array>
#include <utility>
#include <vector>

#include "pedestal/model/PedestalMesh.h"

// Where the builder's working surface passes through itself.

// The pairs of triangles (face indices) that meet other than in a shared edge
// or corner, of those pairs with at least one triangle in `changed` (what was
// there before and stayed where it was cannot have come to meet anything new).
std::vector<std::pair<int, int>> SelfIntersectingFaces(const PedestalMesh& mesh, const std::vector<int>& changed);

// Works the folds out of the surface, in rounds until no triangles meet: an
// edge between two `patch` triangles on a meeting triangle is flipped when that
// turns the two triangles' normals closer together, then the `movable`
// vertices on and near meeting triangles go back to their `earlier` places
// (one per movable vertex, when given: where they were before the step that
// folded them) and move to the mean of their neighbours. Nothing else changes.
// True when the surface no longer meets itself.
bool UntangleFolds(PedestalMesh& mesh, const std::vector<int>& movable, const std::vector<int>& patch,
                   const std::vector<std::array<double, 3>>& earlier = {});
