#pragma once
// Colours a reconstructed mesh from the input points near each vertex and cuts away
// what lies far from every input point.
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra::poisson {

// Radius within which input points colour a vertex and keep it.
inline constexpr float kColourRadius = 0.5f;

// Each vertex takes the mean colour of the points within the radius; triangles with a
// vertex that found none are dropped, and so are the vertices no kept triangle uses.
// Normals are recomputed. Always true.
bool TransferColorsAndTrim(Mesh& mesh, const PtCloud& cloud, int threads);

}  // namespace quarra::poisson
