#pragma once
// Weight-proportional sampling of a cloud's points for the view-to-view ICP: one
// forward sweep over a cumulative table, each point drawn at most once per call.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PtCloud.h"

namespace quarra {

// (cumulative share of the weight, point), in the order of the cloud's point list;
// the last entry is exactly 1.
using SamplingTable = std::vector<std::pair<float, Point*>>;
// (point, its share of the total weight)
using SampleList = std::vector<std::pair<Point*, float>>;

// Weights that are not numbers count as 0.
void BuildSamplingTable(PtCloud& cloud, SamplingTable& table);

namespace internal {

class SamplerBase {
 public:
  virtual ~SamplerBase() = default;
  virtual void Sample(std::int32_t count, SampleList& out) = 0;
};

// About `count` samples per call when the weight is spread over more points; the
// generator carries over between calls, starting from 0.
class SamplerCdf : public SamplerBase {
 public:
  explicit SamplerCdf(const SamplingTable& table) : table_(table) {}
  void Sample(std::int32_t count, SampleList& out) override;

 private:
  const SamplingTable& table_;
  std::uint32_t state_ = 0;
};

}  // namespace internal
}  // namespace quarra
