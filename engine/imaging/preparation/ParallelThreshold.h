#pragma once
// Below this many pixels an image loop runs on the calling thread: a frame image is
// processed in tens of microseconds, less than a team of threads takes to start and
// meet again (and far less on a loaded machine), and the preparation makes dozens of
// such passes per frame.
#include <cstddef>

namespace quarra {

constexpr std::size_t kParallelPixels = std::size_t(1) << 20;

}  // namespace quarra
