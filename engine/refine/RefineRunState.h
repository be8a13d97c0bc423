#pragma once
// The one process-wide state of a refine run that every long step polls: 0 while a
// refine may run, 2 once the host has asked to stop. Refine tasks, reconstruction,
// finishing and texture threads and their OpenMP workers read it without a lock.
#include <cstdint>

namespace quarra {

inline constexpr std::int32_t kRefineRunReady = 0;
inline constexpr std::int32_t kRefineRunStopRequested = 2;

// True exactly when a stop has been requested. The source file and line name the
// cancellation point for the reader of the call; they have no effect.
bool IsRefineStopRequested(const char* file, int line);

// Stores the run state (0 by the refine initialisation, 2 by the stop request).
void SetRefineRunState(std::int32_t state);

}  // namespace quarra
