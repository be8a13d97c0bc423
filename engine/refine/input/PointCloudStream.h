#pragma once
// The meshing input as a point stream: the CPU reconstruction reads the samples
// through it, with the region-of-interest polygons that it splats finer.
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/refine/input/PointStream.h"

namespace quarra {

class PointCloudStream : public PointStream {
 public:
  // Both are referenced, not copied; null regions: no region of interest.
  PointCloudStream(const MeshingPoints& points, const std::vector<PolygonRegion3D>* regions)
      : points_(points), regions_(regions) {}

  void Rewind() override { position_ = 0; }
  bool NextPoint(double position[3], double normal[3]) override;
  bool IsInRegion(const double position[3]) const override;

 private:
  const MeshingPoints& points_;
  const std::vector<PolygonRegion3D>* regions_;
  std::uint64_t position_ = 0;
};

}  // namespace quarra
