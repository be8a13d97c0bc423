#pragma once
// The key point of a feature cloud and its 33-bin shape descriptor: three blocks of
// 11 bins of the angle features between nearby oriented points, each block summing
// to 1 once computed. The descriptor row lives in the owning cloud's contiguous
// array so that the descriptor index can use the array as it is.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PtCloud.h"

namespace quarra {

inline constexpr int kFpfhBins = 33;
inline constexpr std::array<int, 3> kFpfhBlockLengths{11, 11, 11};

// A neighbouring point of one descriptor computation with its simplified histogram.
struct PointSpfh {
  Point point;
  std::array<float, kFpfhBins> spfh{};
};

struct FeatureFPFH : Point {
  float* histogram = nullptr;               // row in the owning cloud; null in no cloud
  float histogramSums[3] = {0.0f, 0.0f, 0.0f};  // block totals before normalisation
  bool pending = true;                      // descriptor not computed or set yet

  FeatureFPFH() = default;
  explicit FeatureFPFH(const Point& point) : Point(point) {}

  // Sum of squared bin differences; 0 when either record has no row.
  float Distance(const FeatureFPFH& other) const;
  // A descriptor read from a file; logs and does nothing without a row.
  void setHistogram(const float* values, const float* sums);
  // Distance-weighted sum of the neighbours' histograms, normalised per block.
  void ComputeFeature(const std::vector<PointSpfh*>& neighbours);
};

// The bin (0..10) of the angle atan2(y, x) scaled from [-pi, pi] onto 11 bins, as
// the float expression (atan2f(y, x) / pi + 1) * 5.5 truncated would give it.
int AngleBin(float y, float x);
// AngleBin of eight pairs (y[k], x[k]) through the vector path the pair loop takes,
// which needs AVX2: a single-precision estimate, and AngleBin for lanes near an edge.
void AngleBinEight(const float* y, const float* x, int* bins);

// The simplified histogram of one point from the points of `cloud` within `radius`.
void ComputeSpfh(PointSpfh& entry, const PtCloud& cloud, float radius);
// The same from the entry's neighbours (the points of a radius search, at most
// kOctreeMaxFound of them); their order does not change the result.
void ComputeSpfh(PointSpfh& entry, const Point* const* neighbours, int count);

}  // namespace quarra
