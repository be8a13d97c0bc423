/*
 * Reads time from one process-wide clock slot, a function-local static shared by reader and
 * setter; while the slot is empty, the steady clock answers instead.
 */
#include "inference/DeviceClock.h"

#include <chrono>
#include <utility>

namespace quarra::synaptor {
namespace {

NanosecondClock& CurrentClock() {
    static NanosecondClock clock;
    return clock;
}

}  // namespace

std::int64_t NowNanoseconds() {
    const NanosecondClock& clock = CurrentClock();
    if (clock) {
        return clock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetNanosecondClock(NanosecondClock clock) {
    CurrentClock() = std::move(clock);
}

}  // namespace quarra::synaptor
