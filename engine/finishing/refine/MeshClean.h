#pragma once
// The two clean-up stages of a catalog's refine after mesh optimisation: the mesh
// clean (broken and stray geometry removed, holes cleaned along their rims and filled
// in the catalog's hole colour, the result smoothed) and the model boundary cleaning
// (holes filled, then the open border of the arch trimmed along shortest paths between
// border points picked in 135 angular sectors about z).
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/finishing/refine/MeshSimplication.h"

namespace quarra {

// True for an empty mesh (unchanged); false when the hole filling fails (the earlier
// removals stay) or a working buffer cannot be had ("Memory allocation failed").
bool CleanMesh(Mesh& mesh, const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions);

namespace RefineMent {

inline constexpr int kBoundarySectors = 135;

// The sector of a position about the z axis: floor(135 / 2π × (atan2(y, x) + 2π)) mod 135.
int BoundarySector(float x, float y);
// The sector a triangle spanning the sectors lo..hi belongs to: lo, except that one
// reaching from 0 to 134 belongs to 134.
int CrossingTriangleSector(int lo, int hi);

// Null mesh: false. Empty mesh: true, unchanged. Otherwise the hole filling's result.
// The processor's mesh and pool are set for the call and cleared before it returns.
bool BoundaryCleaning(Processor& processor, Mesh* mesh);

// The border points picked per sector, before and after `OrientControlPoints` puts
// them in border-loop order; exposed for tests.
std::vector<std::int32_t> SectorControlPoints(MeshPostProcessingPool& pool);
std::vector<std::int32_t> OrientControlPoints(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& points);
// Cuts along the shortest path between each control point and the next (the last with
// the first), removing the vertices beside each path.
void LinkAndRemove(MeshPostProcessingPool& pool, const std::vector<std::int32_t>& points);

}  // namespace RefineMent
}  // namespace quarra
