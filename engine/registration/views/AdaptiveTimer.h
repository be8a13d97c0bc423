#pragma once
// Times a repeated step and adapts a value to the mean duration: every `period` runs,
// value := adapt(milliseconds accumulated over those runs, value).
#include <chrono>
#include <cstdint>
#include <functional>

namespace quarra {

class AdaptiveTimer {
 public:
  using Adapt = std::function<std::int32_t(float accumulatedMs, std::int32_t value)>;

  AdaptiveTimer(std::int32_t period, std::int32_t value, Adapt adapt)
      : period_(period), adapt_(std::move(adapt)), value_(value) {}

  void Start() { start_ = std::chrono::steady_clock::now(); }
  // Ends the run begun by Start.
  void Stop();
  // Ends a run that took `milliseconds`.
  void Record(float milliseconds);

  std::int32_t Value() const { return value_; }
  void SetValue(std::int32_t value) { value_ = value; }
  void SetPeriod(std::int32_t period) { period_ = period; }
  void SetAdapt(Adapt adapt) { adapt_ = std::move(adapt); }

 private:
  std::int32_t period_;
  std::chrono::steady_clock::time_point start_;
  Adapt adapt_;
  std::int32_t runs_ = 0;
  float accumulatedMs_ = 0.0f;
  std::int32_t value_;
};

// The culling stride over 100 runs: one more for every 5 ms that the mean run exceeds
// 10 ms (rounded up); it never shrinks.
std::int32_t CullingStrideRule(float accumulatedMs, std::int32_t stride);

}  // namespace quarra
