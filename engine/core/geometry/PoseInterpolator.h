#pragma once
// Poses between two end poses (the host's animation between two views).
#include "engine/core/geometry/MatrixDecomposition.h"

namespace quarra {

class PoseInterpolator {
 public:
  // True only when both matrices decompose.
  bool Set(const Matrix4x4* start, const Matrix4x4* end);
  // The pose at t (0 = start, 1 = end); false without an output or valid end poses.
  bool Interpolate(float t, Matrix4x4* out) const;

 private:
  MatrixDecompositionRigid start_, end_;
};

}  // namespace quarra
