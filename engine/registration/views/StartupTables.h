#pragma once
// Process-wide values of registration made once, on first use: the random engine
// that shuffles candidate views and the iteration count of the all-views pose
// averaging.
#include <cstdint>
#include <random>

namespace quarra {

// Seeded once from the system's random device; its sequence runs on for the life of
// the process. No lock: its users serialise their draws.
std::mt19937& ViewMatchingRandomEngine();

// 800: ln(100000) in single precision, x 160 / ln 10, rounded down after + 0.5.
std::int32_t AllViewsIterationCount();

namespace internal {
// Tests only: restarts the engine's sequence from a known seed.
void ReseedViewMatchingRandomEngine(std::uint32_t seed);
}  // namespace internal

}  // namespace quarra
