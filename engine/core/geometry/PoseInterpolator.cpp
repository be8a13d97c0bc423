/*
 * Decomposes two end poses once, then blends and recomposes them for each requested t.
 */
#include "engine/core/geometry/PoseInterpolator.h"

namespace quarra {

bool PoseInterpolator::Set(const Matrix4x4* start, const Matrix4x4* end) {
  // Separate statements, so a failed start does not skip decomposing the end.
  const bool a = start_.Decompose(start);
  const bool b = end_.Decompose(end);
  return a && b;
}

bool PoseInterpolator::Interpolate(float t, Matrix4x4* out) const {
  if (!out) return false;
  MatrixDecompositionRigid pose;
  const bool interpolated = pose.Interpolate(start_, end_, t);
  return interpolated && pose.Compose(out);
}

}  // namespace quarra
