#pragma once
// Progress of a refine run as the host sees it: the refine tasks and the bite
// registration report stage percentages per catalog, and a progress thread turns them
// into one slowly rising value that it hands to the host's callback. One refine runs
// at a time, so the state is process-wide.
#include <chrono>
#include <cstdint>

namespace quarra {

using RefineProgressCallback = void (*)(int progress);

// The catalog key under which the bite registration reports.
inline constexpr std::int32_t kBiteRegistrationProgressKey = -1;

// Stores the host's callback (may be null) and the highest value ever reported. The
// start value is accepted for the host's sake and has no effect.
void SetRefineProgressCallback(RefineProgressCallback callback, int startValue, int ceiling);

// Resets the stage table to the given catalogs at 0 (with the bite registration's key
// when a bite catalog is among them) and starts the progress thread. When the thread
// cannot be created the standard system error is raised and no thread is recorded.
// Called while a thread already runs, it only resets the table.
void StartRefineProgress(const std::int32_t* ids, std::int32_t count);

// Records the percentage of one catalog (adding the catalog when it is new) and
// recomputes the target. Callable from any thread.
void ReportRefineProgress(std::int32_t catalogId, std::int32_t percent);

// Ends the progress thread after its current period, waits for it, then clears the
// target, the reported value, the ceiling and the callback. Without a running thread
// the standard system error for an invalid argument is raised.
void StopRefineProgress();

// The progress thread's body: every period the reported value moves to the target,
// or one up when the target is not ahead, never past the ceiling.
void RefineProgressLoop();

// The weighted mean the progress thread steers toward.
std::int32_t RefineTargetProgress();

// How the progress thread waits for one period (3000 ms, or 1000 ms while it stands
// at the ceiling). Null restores the sleep on the monotonic clock; tests pass a
// short one. Set it only while no progress thread runs.
using RefineProgressSleep = void (*)(std::chrono::milliseconds period);
void SetRefineProgressSleep(RefineProgressSleep sleep);

}  // namespace quarra
