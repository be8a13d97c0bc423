#pragma once
// Splitting a rigid transform into translation and rotation quaternion, so that poses
// can be interpolated and averaged.
#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

class MatrixDecompositionGeneric {
 public:
  virtual ~MatrixDecompositionGeneric() = default;
  // False (and not valid) for an absent matrix.
  virtual bool Decompose(const Matrix4x4* matrix) = 0;
  // False when not valid or without an output.
  virtual bool Compose(Matrix4x4* out) const = 0;

  bool valid = false;
};

class MatrixDecompositionRigid : public MatrixDecompositionGeneric {
 public:
  bool Decompose(const Matrix4x4* matrix) override;
  bool Compose(Matrix4x4* out) const override;
  // Linear translation and spherical quaternion interpolation from `from` (t = 0) to
  // `to` (t = 1); the result is stored here.
  virtual bool Interpolate(const MatrixDecompositionRigid& from,
                           const MatrixDecompositionRigid& to, float t);
  // Logs translation and quaternion at info.
  virtual void Print() const;

  // The quaternion is the conjugate of the usual one of the matrix; Compose uses the
  // matching formula, so Decompose then Compose returns the same rigid matrix.
  float tx = 0, ty = 0, tz = 0;
  float qx = 0, qy = 0, qz = 0, qw = 0;
};

}  // namespace quarra
