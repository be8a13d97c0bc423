/*
 * Repairs a refined mesh in place, first in one pass of cleaning, handle removal and welding, then
 * in a loop that fills holes and cuts out defects. The two belong together because cutting
 * triangles can open new holes, which the next filling has to close. Stop requests are polled
 * between stages and at the start of each loop pass, so a stage that has begun runs to its end.
 */
#include "engine/finishing/finalize/MeshFinalize.h"

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/handles/MeshIslandProcess.h"
#include "engine/finishing/holes/HoleFiller.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {

namespace {

// Coordinates snap to steps of 1 / 10000 = 0.0001, and the weld distance spans two such steps.
constexpr float kQuantizeSteps = 10000.0f;
constexpr float kWeldDistance = 0.0002f;
constexpr std::int32_t kDefectIterations = 10;
constexpr const char* kSolveScope = "quarra::RefineMent::SolveDefects";

// The file and line expand here, so every request reports this place and not the caller's.
bool Stop() { return IsRefineStopRequested(__FILE__, __LINE__); }

}  // namespace

bool FinalizeMesh(Mesh& mesh, const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions) {
  if (mesh.GetVertexCount() <= 0 || mesh.GetFaceCount() <= 0) return true;
  MeshPostProcessingPool pool(&mesh);
  if (!Stop()) {
    RemoveNaNVertices(pool);
    RemoveNonManifoldEdges(pool);
    RemoveNonManifoldVertices(pool);
    RemoveMinorIslands(pool, parameters.skipEraseUnconnectedComponentsInRegion ? pool.FlagVerticesInRegions(regions)
                                                                                : nullptr);
  }
  if (!Stop()) {
    // The island process edits the mesh directly, not through the pool, so tables built before it
    // would no longer match the mesh.
    pool.ReleaseTables();
    RefineMent::MeshIslandProcess(mesh, 0.1f, 0.5f);
    pool.ReleaseTables();
  }
  if (!Stop()) {
    QuantizeVertices(pool, kQuantizeSteps);
    MergeCloseVertices(pool, kWeldDistance);
    // Snapping and welding join vertices and can create new non-manifold spots, so both repairs
    // run again.
    RemoveNonManifoldEdges(pool);
    RemoveNonManifoldVertices(pool);
  }
  pool.ReleaseTables();
  const bool regionsForHoles = parameters.skipHoleCleanerInRegion && !regions.empty();
  // This is reached after a stop too; the loop inside polls before its first pass and then changes
  // nothing.
  RefineMent::SolveDefects(mesh, parameters.holeFillingColor, parameters.skipHoleCleanerInRegion,
                           parameters.skipEraseUnconnectedComponentsInRegion, regionsForHoles ? &regions : nullptr,
                           kDefectIterations);
  return true;
}

namespace RefineMent {

bool SolveDefects(Mesh& mesh, const std::array<std::uint8_t, 3>& holeColour, bool skipHolesInRegions,
                  bool protectRegions, const std::vector<PolygonRegion3D>* regions, std::int32_t maxIterations) {
  HoleFiller filler(&mesh);
  filler.SetColour(holeColour[0] / 255.0f, holeColour[1] / 255.0f, holeColour[2] / 255.0f);
  MeshPostProcessingPool pool(&mesh);
  std::int32_t iterations = 0;
  for (;;) {
    if (Stop()) break;
    ++iterations;
    const bool filled = filler.FillHolesRefined(-0.15f, true, skipHolesInRegions ? regions : nullptr);
    pool.ReleaseTables();
    RemoveDuplicateTriangles(pool);
    QuantizeVertices(pool, kQuantizeSteps);
    MergeCloseVertices(pool, kWeldDistance);
    const std::int32_t e = RemoveNonManifoldEdges(pool);
    const std::int32_t d = RemoveSelfIntersections(pool);
    // Vertices come after the edge and intersection cuts, since removing triangles can leave a
    // vertex joining two separate fans. Islands follow for the same reason: a cut can detach a
    // piece.
    const std::int32_t c = RemoveNonManifoldVertices(pool);
    RemoveMinorIslands(pool, protectRegions && regions ? pool.FlagVerticesInRegions(*regions) : nullptr);
    pool.ReleaseTables();
    QLOG_DEBUG("{}: iteration {}: filled {}, removed {} + {} + {}", kSolveScope, iterations, filled, e, d, c);
    // Only these three removals count as change. Welded vertices, duplicate triangles and dropped
    // islands do not bring on another pass.
    if (!filled || iterations >= maxIterations || e + d + c <= 0) break;
  }
  if (iterations == maxIterations)
    log::Get()->log(spdlog::source_loc{__FILE__, __LINE__, kSolveScope}, spdlog::level::warn,
                    " Touch max {} iterations, final mesh may still contain holes.", iterations);
  return true;
}

}  // namespace RefineMent
}  // namespace quarra
