#pragma once
// The library's one engine and the mutex that serialises the exports.
#include <memory>
#include <mutex>

#include "engine/frame/QuarraAlgorithm.h"

namespace quarra {

// A reference of the caller's own: the engine stays alive for the call even when
// KXRelease runs meanwhile. Null when there is no engine.
std::shared_ptr<QuarraAlgorithm> CurrentEngine();
// Makes the engine current and hands back the previous one.
std::shared_ptr<QuarraAlgorithm> ExchangeEngine(std::shared_ptr<QuarraAlgorithm> engine);

// Recursive: an export may call engine operations that take it again.
std::recursive_mutex& ApiMutex();

}  // namespace quarra
