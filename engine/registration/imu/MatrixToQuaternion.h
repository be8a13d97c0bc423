#pragma once
// The rotation of a rigid transform as a unit quaternion (w, x, y, z), in the form the
// inertial orientations are compared in: w >= 0 when the trace is positive, otherwise
// the largest diagonal component positive; no other sign choice.
#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

void MatrixToQuaternion(const Matrix4x4& m, double out[4]);

}  // namespace quarra
