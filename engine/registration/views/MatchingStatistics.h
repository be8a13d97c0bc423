#pragma once
// Per-catalog registration figures for the statistics file: the time of every scan
// step and, for every registered frame, where its camera was and what share of its
// points the ICP kept.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/frame/Statistics.h"

namespace quarra {

struct MatchingSample {
  std::int32_t id = 0;                 // timed scan steps when the sample was added
  std::array<float, 3> viewCenter{};   // translation of the frame's pose
  float inlierRatio = 0.0f;            // a fraction in [0, 1]
  float duration = 0.0f;               // of the step, milliseconds
};

class MatchingStatistics final : public IStatistics {
 public:
  // Start count, samples and total duration back to zero.
  void Reset() override;
  // Adds every sample's duration to the total (on top of what it holds); returns it.
  float Finish() override;
  void Reserved3() override {}
  // Nothing without samples; otherwise a "MatchingStatistics" block in `parent`.
  void ToJson(nlohmann::json& parent) const override;

  // Times one scan step: BeginStep counts it, EndStep records its duration.
  void BeginStep();
  float EndStep();
  void AddSample(const Matrix4x4& pose, float inlierRatio);

  const std::vector<MatchingSample>& Samples() const { return samples_; }
  float TotalDuration() const { return totalDuration_; }

 private:
  std::vector<MatchingSample> samples_;
  float totalDuration_ = 0.0f;
};

}  // namespace quarra
