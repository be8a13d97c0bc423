#pragma once
// The occupancy grid of one jaw, in which the bite terms look up how far a point of the
// other jaw lies from this jaw's surface: signed distance = truncation × value / 2023,
// negative inside the surface (penetration), 0 where the grid holds nothing.
#include <array>
#include <cstdint>

#include "engine/core/cloud/PtCloud.h"
#include "engine/registration/fusion/OccGrid.h"

namespace quarra {

struct BiteGridParameters {
  float truncation = 0.8f;
  float front = 0.0f;  // the two further distances of the band
  float back = 0.0f;
  float voxel = 0.1f;
};

class JawGrid {
 public:
  static constexpr float kValueScale = 2023.0f;

  // False (the grid stays empty) when the grid cannot be had.
  bool Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& origin,
                  const BiteGridParameters& parameters);
  void Insert(const Point& point);
  // True when the grid holds data at the point, with the interpolated value.
  bool Lookup(const float position[3], std::int16_t& value) const;
  float SignedDistanceAt(const float position[3]) const;
  float Truncation() const { return truncation_; }
  bool IsReady() const { return ready_; }
  const OccGrid& Grid() const { return grid_; }

 private:
  OccGrid grid_;
  float truncation_ = 0.0f;
  bool ready_ = false;
};

// Takes the dominant reddish points out of the cloud, then builds the grid over the
// cloud's bounding box with a margin of truncation + max(front, back) + 3 voxels and
// inserts every point. Nothing without a cloud or a grid.
void BuildJawGrid(PtCloud* cloud, JawGrid* grid, const BiteGridParameters& parameters);

}  // namespace quarra
