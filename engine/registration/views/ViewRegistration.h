#pragma once
// What one registration of a frame against a view (or of a view against another)
// yields, and the change record a view hands to the live surface.
#include <cstdint>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/MemoryPool.h"

namespace quarra {

struct ViewRegistration {
  Matrix4x4 pose;  // frame (or source view) coordinates to the view's coordinates
  float rmsError = 0.0f;
  std::int32_t inlierCount = 0;  // 0: a failed registration

  // Error per inlier; 100000 without inliers, so a failed entry never looks good.
  float ErrorPerInlier() const {
    return inlierCount < 1 ? 100000.0f : rmsError / static_cast<float>(inlierCount);
  }
};

// Change codes beyond the point pool's 3 (added or changed) and 4 (removed).
inline constexpr std::uint8_t kChangeCatalogReset = 5;
inline constexpr std::uint8_t kChangeViewRemoved = 6;

// A pool change tagged with the view it came from: `index` is the pool slot
// (block x 1024 + slot), `value` the point in catalog coordinates for code 3.
struct ViewPointChange : PointChange {
  std::int32_t viewId = -1;
};

}  // namespace quarra
