#pragma once
// Test and benchmark streams of oriented samples held in memory.
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "engine/refine/input/PointStream.h"

namespace quarra::testing {

// Position then normal.
using OrientedSample = std::array<double, 6>;

// A stream over a fixed list of samples. `region` answers IsInRegion (none when empty);
// `onPassEnd` is told the number of each finished pass (1 for the first), so a test can
// ask for a stop at the end of a given pass.
class SampleListStream : public PointStream {
 public:
  explicit SampleListStream(std::vector<OrientedSample> samples = {},
                            std::function<bool(const double*)> region = {},
                            std::function<void(int)> onPassEnd = {})
      : samples_(std::move(samples)), region_(std::move(region)), onPassEnd_(std::move(onPassEnd)) {}

  void Rewind() override { next_ = 0; }
  bool NextPoint(double position[3], double normal[3]) override {
    if (next_ >= samples_.size()) {
      ++passes_;
      if (onPassEnd_) onPassEnd_(passes_);
      return false;
    }
    const OrientedSample& s = samples_[next_++];
    for (std::size_t a = 0; a < 3; ++a) {
      position[a] = s[a];
      normal[a] = s[a + 3];
    }
    return true;
  }
  bool IsInRegion(const double position[3]) const override { return region_ && region_(position); }

  const std::vector<OrientedSample>& Samples() const { return samples_; }

 private:
  std::vector<OrientedSample> samples_;
  std::function<bool(const double*)> region_;
  std::function<void(int)> onPassEnd_;
  std::size_t next_ = 0;
  int passes_ = 0;
};

// `count` samples spread at random over a sphere about the origin, unit normals outwards;
// the same list for the same seed.
inline std::vector<OrientedSample> SphereSampleList(int count, double radius, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  std::vector<OrientedSample> s;
  s.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    const double v[3] = {g(rng), g(rng), g(rng)};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    s.push_back({v[0] / l * radius, v[1] / l * radius, v[2] / l * radius, v[0] / l, v[1] / l, v[2] / l});
  }
  return s;
}

}  // namespace quarra::testing
