#pragma once
#include <vector>

#include "pedestal/model/PedestalMesh.h"

// Ten steps of uniform Laplacian smoothing of the listed vertices over the
// mesh's triangles, in single precision. Each step reads the positions of the
// step before: a listed vertex moves to the mean of its one-ring neighbours, and
// a listed vertex on a border to the mean of its border neighbours only, so an
// opening keeps its outline. Every live vertex is written back through single
// precision, listed or not. Indices that name no live vertex are ignored.
void SmoothBridgeVertices(PedestalMesh& mesh, const std::vector<int>& vertices);
