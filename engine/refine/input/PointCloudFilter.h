#pragma once
// Removes isolated points from the meshing input before reconstruction: a point goes
// when the mean distance to its 5 nearest neighbours lies more than 4 standard
// deviations above that distance's mean over the set.
#include <memory>

#include "engine/refine/input/MeshingPoints.h"

namespace quarra {

class PointCloudFilter {
 public:
  PointCloudFilter();
  ~PointCloudFilter();

  // Filters in place; survivors keep their order, and when nothing is rejected the
  // arrays are not touched at all. Sets of fewer than 6 points stay as they are.
  void RemoveStatisticalOutliers(MeshingPoints& points);

 private:
  struct Pimpl;
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
