#pragma once
// Runs a function inside the process-wide unnamed OpenMP critical section, the
// innermost lock of the library (no other lock is taken while it is held). Thread
// sanitizer builds tell the checker about the section, since the OpenMP runtime it
// comes from is not instrumented and its ordering would otherwise go unseen.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quarra {

namespace detail {
inline char processCriticalToken;
}

template <typename Function>
void InProcessCritical(Function&& function) {
#pragma omp critical
  {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&detail::processCriticalToken);
#endif
    function();
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&detail::processCriticalToken);
#endif
  }
}

}  // namespace quarra
