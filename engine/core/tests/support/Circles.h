#pragma once
// Restorative circles for tests: in the x-y plane (identity projection).
#include "engine/core/cloud/CircleRegion3D.h"

namespace quarra::testing {

inline CircleRegion3D PlaneCircle(float cx, float cy, float squaredRadius) {
  CircleRegion3D c;
  c.cx = cx;
  c.cy = cy;
  c.squaredRadius = squaredRadius;
  return c;
}

}  // namespace quarra::testing
