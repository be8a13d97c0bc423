/*
 * Turns a rigid matrix into a translation and a unit quaternion, blends two such poses, and builds
 * the matrix again. Decompose and a successful Interpolate set the valid flag, which Compose and
 * Interpolate check before using a pose. The sign convention of the quaternion is shared by
 * Decompose and Compose, so the two must be changed together.
 */
#include "engine/core/geometry/MatrixDecomposition.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"

namespace quarra {

bool MatrixDecompositionRigid::Decompose(const Matrix4x4* matrix) {
  valid = false;
  if (!matrix) return false;
  const Matrix4x4& m = *matrix;
  tx = m(0, 3);
  ty = m(1, 3);
  tz = m(2, 3);
  // The diagonal gives the size of each component; max keeps a sum that rounding pushed just below
  // zero from becoming NaN in the root.
  qx = 0.5f * std::sqrt(std::max(0.0f, 1 + m(0, 0) - m(1, 1) - m(2, 2)));
  qy = 0.5f * std::sqrt(std::max(0.0f, 1 - m(0, 0) + m(1, 1) - m(2, 2)));
  qz = 0.5f * std::sqrt(std::max(0.0f, 1 - m(0, 0) - m(1, 1) + m(2, 2)));
  qw = 0.5f * std::sqrt(std::max(0.0f, 1 + m(0, 0) + m(1, 1) + m(2, 2)));
  // The off-diagonal differences give the signs. A quarter turn about z has m(1, 0) = 1 and m(0,
  // 1) = -1, so qz becomes -0.707 while qw stays 0.707.
  if (m(2, 1) > m(1, 2)) qx = -qx;
  if (m(0, 2) > m(2, 0)) qy = -qy;
  if (m(1, 0) > m(0, 1)) qz = -qz;
  valid = true;
  return true;
}

bool MatrixDecompositionRigid::Compose(Matrix4x4* out) const {
  if (!valid || !out) return false;
  Matrix4x4 r;
  r(0, 0) = 1 - 2 * (qy * qy + qz * qz);
  r(0, 1) = 2 * (qx * qy + qw * qz);
  r(0, 2) = 2 * (qx * qz - qw * qy);
  r(1, 0) = 2 * (qx * qy - qw * qz);
  r(1, 1) = 1 - 2 * (qx * qx + qz * qz);
  r(1, 2) = 2 * (qy * qz + qw * qx);
  r(2, 0) = 2 * (qx * qz + qw * qy);
  r(2, 1) = 2 * (qy * qz - qw * qx);
  r(2, 2) = 1 - 2 * (qx * qx + qy * qy);
  Matrix4x4 t;
  t(0, 3) = tx;
  t(1, 3) = ty;
  t(2, 3) = tz;
  // Translation times rotation leaves the last column as set; the other order would rotate the
  // translation.
  t.Multiply(r);
  *out = t;
  return true;
}

bool MatrixDecompositionRigid::Interpolate(const MatrixDecompositionRigid& from,
                                           const MatrixDecompositionRigid& to, float t) {
  if (!from.valid || !to.valid) {
    valid = false;
    return false;
  }
  // `from` and `to` may be this object: read everything before writing.
  const float fq[4] = {from.qx, from.qy, from.qz, from.qw};
  const float tq[4] = {to.qx, to.qy, to.qz, to.qw};
  const float ntx = (1 - t) * from.tx + t * to.tx;
  const float nty = (1 - t) * from.ty + t * to.ty;
  const float ntz = (1 - t) * from.tz + t * to.tz;

  float d = fq[0] * tq[0] + fq[1] * tq[1] + fq[2] * tq[2] + fq[3] * tq[3];
  // Rounding can push the dot product of unit quaternions past 1, where acos gives NaN.
  d = std::clamp(d, -1.0f, 1.0f);
  // q and -q are the same rotation; flipping the sign of a negative dot product takes the shorter
  // way round.
  const float sigma = d < 0 ? -1.0f : 1.0f;
  const float c = sigma * d;
  const float theta = std::acos(c);
  const float sinTheta = std::sqrt(1 - c * c);
  // For nearly equal rotations the quotient tends to 0 / 0, so a series in 1 - c replaces it.
  const float k = sinTheta < 0.001f ? t * (1 + (1 - t * t) * 0.333f * (1 - c))
                                    : std::sin(t * theta) / sinTheta;
  // Equals sin((1 - t) * theta) / sinTheta. For a quarter turn and t = 0.5, theta is 45°, and k
  // and a are both 0.541.
  const float a = std::cos(t * theta) - k * c;
  const float b = k * sigma;
  float q[4];
  for (int i = 0; i < 4; ++i) q[i] = a * fq[i] + b * tq[i];
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& v : q) v /= length;

  tx = ntx;
  ty = nty;
  tz = ntz;
  qx = q[0];
  qy = q[1];
  qz = q[2];
  qw = q[3];
  // The members are already overwritten here, even when the result is NaN; a caller that needs the
  // old pose must keep a copy.
  valid = !(std::isnan(qx) || std::isnan(qy) || std::isnan(qz) || std::isnan(qw));
  return valid;
}

void MatrixDecompositionRigid::Print() const {
  QLOG_INFO("Translation = [ {} {} {} ]", tx, ty, tz);
  QLOG_INFO("Quaternion = [ {} {} {} {} ]", qx, qy, qz, qw);
}

}  // namespace quarra
