#include "engine/refine/RefineRunState.h"

#include <atomic>

namespace quarra {
namespace {

// A stop only has to be seen eventually at the next poll, and it guards no other
// data, so relaxed loads and stores are enough.
std::atomic<std::int32_t> runState{kRefineRunReady};

}  // namespace

bool IsRefineStopRequested(const char* /*file*/, int /*line*/) {
  return runState.load(std::memory_order_relaxed) == kRefineRunStopRequested;
}

void SetRefineRunState(std::int32_t state) { runState.store(state, std::memory_order_relaxed); }

}  // namespace quarra
