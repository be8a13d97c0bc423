// Pose animation between two end poses.
#include <algorithm>
#include <mutex>

#include "engine/core/geometry/PoseInterpolator.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;

namespace {

// One animation per process; it needs no engine and outlives KXRelease. The host may
// set and query it from different threads.
struct Animation {
  std::mutex mutex;
  quarra::PoseInterpolator poses;
};

Animation& TheAnimation() {
  static Animation animation;
  return animation;
}

}  // namespace

extern "C" {

ODONTEX_API bool KXInitializeAnimationMatrix(const float* from, const float* to) {
  return Guard("KXInitializeAnimationMatrix", false, [&] {
    if (!from || !to) return false;
    const quarra::Matrix4x4 start(from), end(to);
    Animation& animation = TheAnimation();
    std::lock_guard lock(animation.mutex);
    return animation.poses.Set(&start, &end);
  });
}

ODONTEX_API int KXComputeAnimationMatrix(double t, float* matrix) {
  return Guard("KXComputeAnimationMatrix", 0, [&] {
    if (!matrix) return 0;
    quarra::Matrix4x4 pose;
    Animation& animation = TheAnimation();
    {
      std::lock_guard lock(animation.mutex);
      if (!animation.poses.Interpolate(static_cast<float>(t), &pose)) return 0;
    }
    std::copy(pose.Data(), pose.Data() + 16, matrix);
    return 1;
  });
}

}  // extern "C"
