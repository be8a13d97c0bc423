#pragma once
// The CPU surface reconstruction of a refine: oriented, coloured points in, the
// catalog's coloured triangle mesh out.
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/refine/input/PointStream.h"

namespace quarra::poisson {

// The screened Poisson surface of the stream's samples at a finest cell width of about
// `resolution` (samples in a region of interest one depth finer), as triangles in
// `mesh` (cleared first). False, with an error line where the cause is the input, for
// a stop request, a resolution or extent the depth selection rejects, samples that give
// no function (no sample entered the tree, every normal 0), an allocation failure or
// an inconsistent extraction; the mesh is then left empty. Normals are recomputed on
// every path.
bool RunPoissonRecon(const int* threadCount, PointStream& stream, float resolution, Mesh& mesh);

// The reconstruction of a meshing input: RunPoissonRecon over the points (regions may
// be null), then colours from the points within 0.5 of each vertex and the triangles
// no point supports cut away. An empty point set answers true and leaves the mesh as
// it was. roiResolution is not read: the region depth follows from the resolution.
bool PoissonMeshReconCPU(const int* threadCount, const MeshingPoints& points, float resolution, Mesh& mesh,
                         const std::vector<PolygonRegion3D>* regions, float roiResolution);

}  // namespace quarra::poisson
