#pragma once
// A catalog for the bite code as plain data: a pose and the view points' positions.
#include <array>
#include <vector>

#include "engine/finishing/bite/BiteCatalogEntry.h"

namespace quarra::testing {

class PlainBiteCatalog : public BiteCatalog {
 public:
  Matrix4x4 GetPose() const override { return pose; }
  void SumViewPoints(double sum[3], std::int64_t& count) const override {
    for (const auto& p : points)
      for (int k = 0; k < 3; ++k) sum[k] += p[k];
    count = static_cast<std::int64_t>(points.size());
  }
  Matrix4x4 pose;
  std::vector<std::array<double, 3>> points;
};

}  // namespace quarra::testing
