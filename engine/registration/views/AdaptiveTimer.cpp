/*
 * Sums run times and, once a full period is reached, lets the adapt function replace the value
 * before both totals restart.
 */
#include "engine/registration/views/AdaptiveTimer.h"

#include <cmath>

namespace quarra {

void AdaptiveTimer::Stop() {
  // Whole 100-ns ticks, as the step's clock counts them.
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                         std::chrono::steady_clock::now() - start_)
                         .count();
  Record(static_cast<float>(ticks) / 10000.0f);
}

void AdaptiveTimer::Record(float milliseconds) {
  ++runs_;
  accumulatedMs_ += milliseconds;
  if (runs_ < period_) return;
  if (adapt_) value_ = adapt_(accumulatedMs_, value_);
  runs_ = 0;
  accumulatedMs_ = 0.0f;
}

std::int32_t CullingStrideRule(float accumulatedMs, std::int32_t stride) {
  const float x = accumulatedMs / 5.0f / 100.0f;
  // An accumulated 1200 ms over 100 runs gives x = 2.4, and the excess of 0.4 rounds up to one
  // extra stride.
  if (x < 2.0f) return stride;
  return stride + static_cast<std::int32_t>(std::ceil(x - 2.0f));
}

}  // namespace quarra
