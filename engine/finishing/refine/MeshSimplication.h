#pragma once
// Quadric-error edge collapse of a reconstructed catalog mesh: passes that remove
// every interior edge whose collapse moves the surface by less than a tolerance, each
// vertex taking part in at most one collapse per pass. The quadrics and costs are found
// on the task pool's threads, the collapses of a pass one after another: the result
// is the same on any number of threads.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/finishing/refine/Quadric.h"
#include "engine/finishing/refine/TriangleTable.h"

namespace quarra {

struct MeshPiece;

// One candidate collapse: a disappears, b moves to the position.
struct CollapseCandidate {
  std::int32_t a = -1;
  std::int32_t b = -1;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float cost = 0.0f;
};

// Fills the candidate's position (the optimal point of the summed quadric, or the
// edge midpoint when that fails or lies more than half the edge away) and its cost
// (the quadric error scaled by how much the move worsens the triangles around a and b;
// 100000 when that factor is not a number).
void ComputeCollapseCost(const TriangleTable& table, const std::vector<Quadric>& quadrics, CollapseCandidate& candidate);

namespace RefineMent {

// The working object of one refinement step.
class Processor {
 public:
  Processor();

  std::int32_t maxCandidates = 100000;  // per pass
  std::uint32_t threadCount;            // the processors OpenMP reports at construction
  Mesh* mesh = nullptr;                 // the mesh a step works on, not owned
  std::unique_ptr<MeshPostProcessingPool> pool;

  // Island marking and cutting (handles/MeshIslandProcess.cpp). MarkCategoryRing
  // shrinks the island around its handles and erodes its border one vertex at a time
  // (at most maxRemovals) until only a thin ring is left: 1, or -1 for a null island
  // and one of 10001 vertices or more after shrinking.
  static int MarkCategoryRing(Mesh* island, std::int32_t maxRemovals);
  // Removes every triangle of the mesh whose three corners are vertices of the
  // islands (matched within 0.001).
  static void RemoveCategoryMesh(Mesh* mesh, const std::vector<MeshPiece>& islands);
};

// Collapses, with the processor's threads for large meshes, until a pass collapses nothing or a stop of the
// refine is requested, then writes the mesh back. Inside the regions a collapse must in
// addition cost no more than regionCostLimit. False when the write-back or a working
// buffer fails ("Memory allocation failed"); nothing is thrown.
bool MeshSimplication(Processor& processor, Mesh& mesh, float tolerance, const std::uint8_t* lockMask,
                      const std::vector<PolygonRegion3D>* regions, float regionCostLimit);

}  // namespace RefineMent
}  // namespace quarra
