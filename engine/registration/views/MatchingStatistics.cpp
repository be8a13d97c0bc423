/*
 * Times scan steps and collects one sample per registered frame for the statistics file. A step
 * runs from BeginStep to EndStep, and AddSample then copies the current step count and last
 * duration, so it belongs after EndStep. Finish must run before ToJson for the total to include
 * the samples.
 */
#include "engine/registration/views/MatchingStatistics.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace quarra {
namespace {

// 100-nanosecond ticks of a monotonic clock, as the other statistics count them.
std::int64_t StepTicks() {
  using Ticks100ns = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks100ns>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void MatchingStatistics::Reset() {
  frameCount_ = 0;
  samples_.clear();
  totalDuration_ = 0.0f;
}

float MatchingStatistics::Finish() {
  for (const MatchingSample& s : samples_) totalDuration_ += s.duration;
  return totalDuration_;
}

void MatchingStatistics::BeginStep() {
  lastTick_ = StepTicks();
  ++frameCount_;
}

float MatchingStatistics::EndStep() {
  // Ticks are 100 ns long, so 25,000 of them become 2.5 ms.
  lastDuration_ = static_cast<float>(static_cast<double>(StepTicks() - lastTick_) / 10'000.0);
  return lastDuration_;
}

void MatchingStatistics::AddSample(const Matrix4x4& pose, float inlierRatio) {
  // Elements 3, 7 and 11 are the translation column of the row-major pose.
  samples_.push_back({frameCount_, {pose[3], pose[7], pose[11]}, inlierRatio, lastDuration_});
}

void MatchingStatistics::ToJson(nlohmann::json& parent) const {
  // Without samples the parent is left untouched, so a reader must accept a missing block.
  if (samples_.empty()) return;
  nlohmann::json frames = nlohmann::json::array();
  for (const MatchingSample& s : samples_) {
    frames.push_back({{"id", s.id},
                      {"duration (ms)", static_cast<double>(s.duration)},
                      {"view center",
                       {{"x", static_cast<double>(s.viewCenter[0])},
                        {"y", static_cast<double>(s.viewCenter[1])},
                        {"z", static_cast<double>(s.viewCenter[2])}}},
                      // The fraction as recorded, despite the key's unit.
                      {"inlier ratio (%)", static_cast<double>(s.inlierRatio)}});
  }
  parent["MatchingStatistics"] = {{"total duration (ms)", static_cast<double>(totalDuration_)},
                                  {"matched frames", samples_.size()},
                                  {"frames", std::move(frames)}};
}

}  // namespace quarra
