#pragma once
// The iso-surface extraction over corner values given by the caller instead of the
// solved function: the seam through which tests place crossings exactly.
#include <array>
#include <functional>

#include "engine/reconstruction/extraction/CoredVectorMeshData.h"
#include "engine/reconstruction/poisson/Octree.h"

namespace quarra::poisson {

// Value and gradient (unit-cube coordinates) at lattice point `corner` of depth `depth`.
using CornerFunction = std::function<std::array<double, 4>(int depth, const int corner[3])>;

// Octree::ExtractIsoSurface with these corner values; the tree needs its sorted list.
bool ExtractIsoSurfaceFromCorners(const Octree& octree, const CornerFunction& corners, double isoValue,
                                  CoredMeshData<PlyValueVertex<double>>& store, bool nonLinearFit, bool addBarycentre,
                                  bool polygonOutput);

}  // namespace quarra::poisson
