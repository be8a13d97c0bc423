/*
 * Keeps a process-wide high-water mark in one atomic; it reflects only the moments at which a
 * reading was taken or a value handed in.
 */
#include "engine/reconstruction/poisson/MemoryProbe.h"

#include <atomic>

#include "platform/Os.h"

namespace quarra::poisson {
namespace {
std::atomic<double> gPeak{0.0};
}  // namespace

void RaiseMemoryPeak(double megabytes) {
  double peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
  // least as high.
  while (megabytes > peak && !gPeak.compare_exchange_weak(peak, megabytes)) {
  }
}

double CurrentMemoryMegabytes() {
  const double current = os::GetCommittedMemoryInMB();
  RaiseMemoryPeak(current);
  return current;
}

double PeakMemoryMegabytes() { return gPeak.load(); }
void ResetMemoryPeak() { gPeak.store(0.0); }

}  // namespace quarra::poisson
