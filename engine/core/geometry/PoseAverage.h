#pragma once
// Weighted running mean of rigid poses.
#include "engine/core/geometry/MatrixDecomposition.h"

namespace quarra {

class PoseAverage {
 public:
  // False for an absent matrix, a negative weight or a failed interpolation (the mean
  // then stays as it was).
  bool Add(const Matrix4x4* matrix, float w);
  // False while nothing was added.
  bool Get(Matrix4x4* out) const;

  float weight = 0.0f;

 private:
  MatrixDecompositionRigid mean_;
};

}  // namespace quarra
