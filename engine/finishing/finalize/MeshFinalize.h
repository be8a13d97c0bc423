#pragma once
// The last geometric stage of an arch catalog's refine: broken geometry and small
// handles removed, vertices snapped and welded, then hole filling and defect removal
// alternated until the mesh stops changing. Texture mapping runs the defect solving
// on its own before it textures a mesh.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

// Always true. A mesh without vertices or triangles is left as it is; a stop request
// skips the remaining steps and leaves a valid mesh.
bool FinalizeMesh(Mesh& mesh, const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions);

namespace RefineMent {

// Fills holes (new vertices in `holeColour`, 0..255 per channel; with skipHolesInRegions
// the holes touching the regions stay open), then snaps, welds and removes
// non-manifold and intersecting parts and stray components (protecting the region
// vertices with protectRegions), until a filling fails, nothing is removed or
// maxIterations iterations were made (with a warning). Always true.
bool SolveDefects(Mesh& mesh, const std::array<std::uint8_t, 3>& holeColour, bool skipHolesInRegions,
                  bool protectRegions, const std::vector<PolygonRegion3D>* regions, std::int32_t maxIterations);

}  // namespace RefineMent
}  // namespace quarra
