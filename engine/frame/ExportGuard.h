#pragma once
// Every export runs its body through Guard: nothing thrown inside reaches the host.
// A failure is logged as "{name}: {what}" and the export returns its failure value.
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/frame/EngineHandle.h"

namespace quarra {

// Logs "{name}: {what}" for the exception in flight; never throws.
void LogExportFailure(const char* name) noexcept;
// Logs "{name} is not available" at error level; never throws.
void LogNotAvailable(const char* name) noexcept;

template <typename Result, typename Body>
Result Guard(const char* name, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    LogExportFailure(name);
    return failure;
  }
}

template <typename Body>
void GuardVoid(const char* name, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    LogExportFailure(name);
  }
}

// An export that has nothing behind it yet (or no engine to work with): it logs
// that it is not available and returns its failure value, outputs untouched.
template <typename Result>
Result NotAvailable(const char* name, Result failure) noexcept {
  LogNotAvailable(name);
  return failure;
}
inline void NotAvailable(const char* name) noexcept { LogNotAvailable(name); }

// Runs body(engine) with the caller's own engine reference, or reports the export
// as not available when there is no engine. Call inside Guard.
template <typename Result, typename Body>
Result WithEngine(const char* name, Result failure, Body&& body) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  if (!engine) return NotAvailable(name, failure);
  return std::forward<Body>(body)(*engine);
}

// The same for an export without a result.
template <typename Body>
void WithEngine(const char* name, Body&& body) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  if (!engine) return NotAvailable(name);
  std::forward<Body>(body)(*engine);
}

}  // namespace quarra
