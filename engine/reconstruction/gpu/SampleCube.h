#pragma once
// The bounding cube of the reconstruction: the smallest power-of-two multiple of the
// leaf size that covers the samples' largest extent, centred on their bounding box.
#include <array>
#include <cstdint>

namespace quarra::gpupoisson {

// The deepest tree whose node keys fit their 33 bits (3 bits per level).
inline constexpr std::int32_t kMaxKeyDepth = 11;

struct SampleCube {
  std::int32_t maxDepth = 0;
  std::int32_t longestAxis = 0;
  std::array<float, 6> boundary{};  // minX, maxX, minY, maxY, minZ, maxZ
};

// bounds: minimum x, y, z then maximum x, y, z. leafSize must be finite and above 0.
// The halving stops one level past kMaxKeyDepth, so an infinite extent ends too; such
// a depth (and its cube) is only good for refusing the set.
SampleCube ComputeSampleCube(const float bounds[6], float leafSize);

}  // namespace quarra::gpupoisson
