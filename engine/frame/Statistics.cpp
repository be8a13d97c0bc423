#include "engine/frame/Statistics.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/Os.h"

namespace quarra {

std::int64_t NowTicks() {
  // A steady clock: a wall-clock adjustment during a scan must not give negative
  // durations or frame rates.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float TicksToMs(std::int64_t ticks) { return static_cast<float>(static_cast<double>(ticks) / 10'000.0); }

void IStatistics::Tick() {
  lastTick_ = NowTicks();
  ++frameCount_;
}

float IStatistics::Elapsed() {
  lastDuration_ = TicksToMs(NowTicks() - lastTick_);
  return lastDuration_;
}

void GenericStatistics::Reset() {
  frameCount_ = 0;
  startTick_ = lastRecordTick_ = NowTicks();
  scanDuration_ = 0.0f;
  accumulated_ = 0.0f;
  samples_.clear();
  totalFrames_ = 0;
}

float GenericStatistics::Finish() {
  totalFrames_ = static_cast<unsigned>(frameCount_);
  scanDuration_ = TicksToMs(NowTicks() - startTick_);
  return scanDuration_;
}

void GenericStatistics::Record() {
  const std::int64_t now = NowTicks();
  lastDuration_ = TicksToMs(now - lastTick_);
  accumulated_ += TicksToMs(now - lastRecordTick_);
  lastRecordTick_ = now;
  if (interval_ == 0 || frameCount_ % static_cast<int>(interval_) != 0) return;
  const float rate = accumulated_ > 0.0f ? static_cast<float>(interval_) * 1000.0f / accumulated_ : 0.0f;
  samples_.push_back({rate, os::GetMemoryUsageInGB()});
  accumulated_ = 0.0f;
}

void GenericStatistics::ToJson(nlohmann::json& out) const {
  nlohmann::json samples = nlohmann::json::array();
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    samples.push_back({{"id", i}, {"frame rate", samples_[i].frameRate},
                       {"memory usage (GB)", samples_[i].memoryUsageGB}});
  }
  out["GenericStatistics"] = {{"session duration (ms)", scanDuration_},
                              {"total frames", totalFrames_},
                              {"samples", std::move(samples)}};
}

}  // namespace quarra
