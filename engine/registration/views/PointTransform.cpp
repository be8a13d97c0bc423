/*
 * Moves a point's position and normal in place by a row-major matrix, picking the scalar or the
 * vector form on each call.
 */
#include "engine/registration/views/PointTransform.h"

#include <immintrin.h>

#include "platform/Os.h"

namespace quarra {
namespace point_kernels {

void TransformPointScalar(Point& p, const Matrix4x4& m) {
  // Copied first because p.x is overwritten before the y and z rows need the old value; the normal
  // is handled likewise.
  const float x = p.x, y = p.y, z = p.z;
  p.x = m[0] * x + m[1] * y + m[2] * z + m[3];
  p.y = m[4] * x + m[5] * y + m[6] * z + m[7];
  p.z = m[8] * x + m[9] * y + m[10] * z + m[11];
  const float nx = p.nx, ny = p.ny, nz = p.nz;
  // Without the translation, since a normal is a direction. Nothing renormalises it, so its length
  // holds only for a pure rotation.
  p.nx = m[0] * nx + m[1] * ny + m[2] * nz;
  p.ny = m[4] * nx + m[5] * ny + m[6] * nz;
  p.nz = m[8] * nx + m[9] * ny + m[10] * nz;
}

// Lane r holds row r: the columns of the matrix times the broadcast coordinates,
// added left to right as the scalar form does.
__attribute__((target("avx"))) void TransformPointAvx(Point& p, const Matrix4x4& m) {
  const float* a = m.Data();
  const __m128 c0 = _mm_setr_ps(a[0], a[4], a[8], 0.0f);
  const __m128 c1 = _mm_setr_ps(a[1], a[5], a[9], 0.0f);
  const __m128 c2 = _mm_setr_ps(a[2], a[6], a[10], 0.0f);
  const __m128 c3 = _mm_setr_ps(a[3], a[7], a[11], 0.0f);
  const __m128 pos = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y))),
                 _mm_mul_ps(c2, _mm_set1_ps(p.z))),
      c3);
  const __m128 nor = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.nx)), _mm_mul_ps(c1, _mm_set1_ps(p.ny))),
                                _mm_mul_ps(c2, _mm_set1_ps(p.nz)));
  // Lanes 3 and 7 are zero padding and are not written back.
  alignas(16) float out[8];
  _mm_store_ps(out, pos);
  _mm_store_ps(out + 4, nor);
  p.x = out[0];
  p.y = out[1];
  p.z = out[2];
  p.nx = out[4];
  p.ny = out[5];
  p.nz = out[6];
}

}  // namespace point_kernels

void TransformPoint(Point& point, const Matrix4x4& m) {
  // The AVX form may run only behind this test; elsewhere its instructions would fault.
  if (os::HasAvx())
    point_kernels::TransformPointAvx(point, m);
  else
    point_kernels::TransformPointScalar(point, m);
}

}  // namespace quarra
