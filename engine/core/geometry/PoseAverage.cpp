/*
 * Keeps one mean pose and its total weight: while the weight is 0 a pose replaces the mean, after
 * that it pulls the mean towards itself.
 */
#include "engine/core/geometry/PoseAverage.h"

namespace quarra {

bool PoseAverage::Add(const Matrix4x4* matrix, float w) {
  if (!matrix || w < 0) return false;
  if (weight == 0.0f) {
    weight = w;
    return mean_.Decompose(matrix);
  }
  const MatrixDecompositionRigid previous = mean_;
  MatrixDecompositionRigid added;
  added.Decompose(matrix);
  // The new pose's share of the total: weight 1 added to 3 moves the mean by 1/4.
  if (!mean_.Interpolate(previous, added, w / (w + weight))) {
    mean_ = previous;
    return false;
  }
  weight += w;
  return true;
}

bool PoseAverage::Get(Matrix4x4* out) const {
  if (weight == 0.0f) return false;
  return mean_.Compose(out);
}

}  // namespace quarra
