#pragma once
// Removes the ragged mesh around border loops before holes are filled: wherever two
// sampled loop vertices are close through the mesh but far apart along the loop, the
// vertices on the short path between them are cut away, so narrow strips of surface
// along the border go.
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {

struct BoundaryCut {
  std::int32_t seed = -1;
  std::int32_t target = -1;
  float distance = 0.0f;  // of the target from the seed, through the mesh
};

class HoleBoundaryClean {
 public:
  explicit HoleBoundaryClean(Mesh* mesh) : mesh_(mesh), pool_(mesh) {}

  // A cut needs a path shorter than radius and a loop arc between radius × low and
  // radius × high (both strict).
  void SetParameters(float radius, float lowFactor, float highFactor) {
    radius_ = radius, lowFactor_ = lowFactor, highFactor_ = highFactor;
  }
  float Radius() const { return radius_; }
  float LowFactor() const { return lowFactor_; }
  float HighFactor() const { return highFactor_; }

  // Cleans the mesh in place around every hole (the outer border and holes touching
  // the regions are none); the largest hole is cut only where its arc is 4..10 long
  // and left alone with skipLargest, every other hole wherever a sampled target is
  // reached.
  void HoleBoundaryCleanRun(bool skipLargest, const std::vector<PolygonRegion3D>* regions);
  // CleanLoop over every border loop with the current parameters into the caller's
  // arrays (one entry per mesh vertex each); the mesh is not changed.
  void RunOnAllLoops(std::uint8_t* keep, std::vector<BoundaryCut>& cuts, std::int32_t step, float* distances,
                     std::int32_t* predecessors);
  void CleanLoop(const std::vector<std::int32_t>& loop, std::uint8_t* keep, std::vector<BoundaryCut>& cuts,
                 std::int32_t step, float* distances, std::int32_t* predecessors);

 private:
  Mesh* mesh_;
  MeshPostProcessingPool pool_;
  float radius_ = 2.0f;
  float lowFactor_ = 2.0f;
  float highFactor_ = 5.0f;
};

}  // namespace quarra
