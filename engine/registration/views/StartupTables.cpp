/*
 * Keeps both values in function-local statics, which C++ initialises once even under concurrent
 * first calls; reseeding acts on the one shared engine, so it changes the later draws of all its
 * users.
 */
#include "engine/registration/views/StartupTables.h"

#include <cmath>

namespace quarra {

std::mt19937& ViewMatchingRandomEngine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

std::int32_t AllViewsIterationCount() {
  // The single-precision logarithm makes it 800.49996 + 0.5, not 801.
  static const std::int32_t count =
      static_cast<std::int32_t>(static_cast<double>(std::log(100000.0f)) * 160.0 / std::log(10.0) + 0.5);
  return count;
}

namespace internal {
void ReseedViewMatchingRandomEngine(std::uint32_t seed) { ViewMatchingRandomEngine().seed(seed); }
}  // namespace internal

}  // namespace quarra
