/*
 * One process-wide gate owned through a state flag, not a held mutex; waiters recheck the flag
 * under the mutex after waking.
 */
#include "engine/frame/LiveSurfaceGate.h"

namespace quarra {

LiveSurfaceGate& LiveSurfaceGate::Instance() {
  static LiveSurfaceGate gate;
  return gate;
}

void LiveSurfaceGate::Acquire() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return state_ == 0; });
  state_ = -1;
}

void LiveSurfaceGate::Release() {
  {
    std::lock_guard lock(mutex_);
    state_ = 0;
  }
  free_.notify_one();
}

}  // namespace quarra
