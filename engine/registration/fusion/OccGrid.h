#pragma once
// The CPU occupancy grid: integration of oriented points into the run-length columns
// and the extraction walk that polygonises the cubes where the averaged ramp changes
// sign. The worker of the last extraction is kept until the next integration, so a
// repeated extraction hands back the same mesh without walking again.
#include <memory>
#include <vector>

#include "engine/registration/fusion/MarchingCubesWorker.h"
#include "engine/registration/fusion/OccGridBase.h"

namespace quarra {

class OccGrid : public OccGridBase {
 public:
  OccGrid();
  ~OccGrid() override;

  bool Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& voxelSize,
                  const std::array<float, 3>& origin, float probeBoxSide) override;
  void SetParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                     std::int32_t nSmooth) override;
  // Leaves `out` as it was when the grid has fewer than 2 voxels on an axis.
  void ExtractSurface(Mesh& out) override;
  // Points whose position, normal or weight is not finite are dropped; a negative
  // weight withdraws an earlier contribution of the same point exactly.
  void Integrate(const Point* points, std::int32_t count) override;

  // Whether a point has been merged into column (x, y) since Initialize.
  bool IsTouched(std::int32_t x, std::int32_t y) const { return touched_.GetData()[x + dims_[0] * y]; }
  std::size_t ZRangeScratchSize() const { return zRangeScratch_.size(); }

 private:
  void IntegratePoint(const Point& point);

  std::unique_ptr<MarchingCubesWorker> worker_;
  std::vector<Zrange> zRangeScratch_;
  TImagePool<bool, 2> touched_;
};

}  // namespace quarra
