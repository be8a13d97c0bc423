#pragma once
// Wall-clock seconds (with milliseconds) for the solver's timing lines.
#include <chrono>

namespace quarra::poisson {

inline double WallClockSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0;
}

}  // namespace quarra::poisson
