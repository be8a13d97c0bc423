#include "engine/reconstruction/poisson/MemoryProbe.h"

#include <atomic>

#include "platform/Os.h"

namespace quarra::poisson {
namespace {
std::atomic<double> gPeak{0.0};
}  // namespace

double CurrentMemoryMegabytes() {
  const double current = os::GetCommittedMemoryInMB();
  double peak = gPeak.load();
  while (current > peak && !gPeak.compare_exchange_weak(peak, current)) {
  }
  return current;
}

double PeakMemoryMegabytes() { return gPeak.load(); }
void ResetMemoryPeak() { gPeak.store(0.0); }

}  // namespace quarra::poisson
