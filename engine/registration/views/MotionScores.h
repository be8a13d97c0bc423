#pragma once
// The two pose-difference scores of registration.
#include <cmath>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

// max(a (1 - cos angle), b max |translation component|) of a rigid transform.
inline float MotionScore(const Matrix4x4& m, float a, float b) { return m.MotionMagnitude(a, b); }

// The largest absolute component difference of two unit quaternions (w, x, y, z),
// times a when it is the w component (the first of equals), times b otherwise.
inline double QuaternionDistance(const double q1[4], const double q2[4], double a, double b) {
  int largest = 0;
  double d = std::fabs(q1[0] - q2[0]);
  for (int i = 1; i < 4; ++i) {
    const double di = std::fabs(q1[i] - q2[i]);
    if (di > d) {
      d = di;
      largest = i;
    }
  }
  return d * (largest == 0 ? a : b);
}

}  // namespace quarra
