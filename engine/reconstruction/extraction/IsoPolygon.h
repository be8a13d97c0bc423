#pragma once
// One closed iso-loop of a leaf cell written as triangles into the iso-surface store.
#include <utility>
#include <vector>

#include "engine/reconstruction/extraction/CoredVectorMeshData.h"

namespace quarra::poisson {

using IsoVertex = PlyValueVertex<double>;
// The loop's vertices in order: their references in the store and their data.
using IsoPolygon = std::vector<std::pair<MarkedVertexIndex, IsoVertex>>;

// Writes the loop (reversed, so every triangle of the surface has one orientation):
// as one polygon with polygonOutput; fanned around an added barycentre when some two
// non-neighbouring vertices share an x, y or z coordinate; else by least area. Returns
// the number of faces written (n - 2 for n < 3, which writes nothing).
int EmitIsoPolygon(CoredMeshData<IsoVertex>& store, const IsoPolygon& polygon, bool polygonOutput, bool addBarycentre,
                   int& vertexCount);

}  // namespace quarra::poisson
