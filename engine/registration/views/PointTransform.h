#pragma once
// Moving a point record by a rigid transform: the position with the whole matrix, the
// normal with its rotation part; colour, label, weight and index stay. A four-lane
// form and a scalar form give the same values (the same products summed in the same
// order); the four-lane one is taken when the processor reports AVX.
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/geometry/Point.h"

namespace quarra {

void TransformPoint(Point& point, const Matrix4x4& m);

namespace point_kernels {
void TransformPointScalar(Point& point, const Matrix4x4& m);
void TransformPointAvx(Point& point, const Matrix4x4& m);
}  // namespace point_kernels

}  // namespace quarra
