#pragma once
// The monotonic clock that times one inference per device when choosing between them.
#include <cstdint>
#include <functional>

namespace quarra::synaptor {

using NanosecondClock = std::function<std::int64_t()>;

std::int64_t NowNanoseconds();
// Replaces the clock (tests); an empty function restores the steady clock.
void SetNanosecondClock(NanosecondClock clock);

}  // namespace quarra::synaptor
