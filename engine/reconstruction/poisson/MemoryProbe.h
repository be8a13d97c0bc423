#pragma once
// The reconstruction's memory figure for its log lines: the process's committed
// private memory in MiB, with a process-wide peak that the entry resets per phase.

namespace quarra::poisson {

// Current committed private memory; raises the peak when it is higher.
double CurrentMemoryMegabytes();
double PeakMemoryMegabytes();
void ResetMemoryPeak();
// Raises the peak to the value when it is higher.
void RaiseMemoryPeak(double megabytes);

}  // namespace quarra::poisson
