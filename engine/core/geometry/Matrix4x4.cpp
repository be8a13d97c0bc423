/*
 * Implements the transform on top of three kernels. Determinant, inverse and product choose the
 * AVX or the scalar kernel on each call; Rotate and Translate build a matrix and pass it to
 * Multiply, and IsRigid relies on Determinant and Invert. The product kernels receive the object's
 * own array as both input and output, so a kernel must finish reading its operands before it
 * stores.
 */
#include "engine/core/geometry/Matrix4x4.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"
#include "platform/Os.h"

namespace quarra {

namespace mk = matrix_kernels;
namespace {
// The processor's answer is kept by os::HasAvx for the life of the process.
bool UseAvx() { return os::HasAvx(); }
}  // namespace

Matrix4x4::Matrix4x4() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix4x4::Matrix4x4(const float* elements16) {
  std::copy(elements16, elements16 + 16, m_.begin());
}

Matrix4x4 Matrix4x4::Zero() {
  Matrix4x4 z;
  z.m_.fill(0.0f);
  return z;
}

float Matrix4x4::Determinant() const {
  return UseAvx() ? mk::DeterminantAvx(m_.data()) : mk::DeterminantScalar(m_.data());
}

void Matrix4x4::Invert() {
  if (UseAvx())
    mk::InvertAvx(m_.data());
  else
    mk::InvertScalar(m_.data());
}

void Matrix4x4::Multiply(const Matrix4x4& b) {
  if (UseAvx())
    mk::MultiplyAvx(m_.data(), b.m_.data(), m_.data());
  else
    mk::MultiplyScalar(m_.data(), b.m_.data(), m_.data());
}

void Matrix4x4::PreMultiply(const Matrix4x4& a) {
  if (UseAvx())
    mk::MultiplyAvx(a.m_.data(), m_.data(), m_.data());
  else
    mk::MultiplyScalar(a.m_.data(), m_.data(), m_.data());
}

void Matrix4x4::Rotate(float degrees, float x, float y, float z) {
  // Degrees to radians, halved because the matrix is built from a quaternion.
  const float half = degrees * 0.017453292f * 0.5f;
  const float length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0f)) return;  // no axis: no rotation (instead of a matrix of NaNs)
  const float w = std::cos(half);
  // Dividing by the length makes (w, x, y, z) a unit quaternion for an axis of any length. For 90
  // degrees about z, w and z are 0.7071 and h is 0, giving r(0, 1) = -1 and r(1, 0) = 1.
  const float s = std::sin(half) / length;
  x *= s;
  y *= s;
  z *= s;
  const float h = w * w - x * x - y * y - z * z;
  Matrix4x4 r;
  r(0, 0) = 2 * x * x + h;
  r(0, 1) = 2 * (x * y - w * z);
  r(0, 2) = 2 * (x * z + w * y);
  r(1, 0) = 2 * (x * y + w * z);
  r(1, 1) = 2 * y * y + h;
  r(1, 2) = 2 * (y * z - w * x);
  r(2, 0) = 2 * (x * z - w * y);
  r(2, 1) = 2 * (y * z + w * x);
  r(2, 2) = 2 * z * z + h;
  Multiply(r);
}

void Matrix4x4::Rotate(float degrees, const float axis[3]) {
  Rotate(degrees, axis[0], axis[1], axis[2]);
}

void Matrix4x4::Translate(float x, float y, float z) {
  Matrix4x4 t;
  t(0, 3) = x;
  t(1, 3) = y;
  t(2, 3) = z;
  Multiply(t);
}

void Matrix4x4::Translate(const float point[3]) { Translate(point[0], point[1], point[2]); }

bool Matrix4x4::IsRigid() const {
  constexpr float kTolerance = 1e-5f;
  bool rigid = true;
  const float det = Determinant();
  // Needed besides the transpose test: a mirror such as diag(1, 1, -1, 1) equals its own inverse
  // transpose, but its determinant is -1.
  if (std::fabs(det - 1.0f) > kTolerance) {
    QLOG_INFO("Matrix4x4::IsRigid: Determinant is {} (not 1)", det);
    rigid = false;
  }
  Matrix4x4 inv = *this;
  inv.Invert();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::fabs((*this)(r, c) - inv(c, r)) > kTolerance) {
        QLOG_INFO("Matrix4x4::IsRigid: R^-1=R^T not verified {}-{}", (*this)(r, c), inv(c, r));
        rigid = false;
      }
  static constexpr float kLastRow[4] = {0, 0, 0, 1};
  for (int c = 0; c < 4; ++c)
    if (std::fabs((*this)(3, c) - kLastRow[c]) > kTolerance) {
      QLOG_INFO("Matrix4x4::IsRigid: Last row not correct {}-{}", (*this)(3, c), kLastRow[c]);
      rigid = false;
    }
  return rigid;
}

float Matrix4x4::MotionMagnitude(float rotationWeight, float translationWeight) const {
  // The trace of a rotation is 1 + 2 cos, so 90 degrees gives 0 and a rotation term equal to
  // rotationWeight.
  const float cosTheta = (m_[0] + m_[5] + m_[10] - 1.0f) * 0.5f;
  // The largest component, not the length: a shift of (3, 4, 0) counts as 4.
  const float translation = std::max({std::fabs(m_[3]), std::fabs(m_[7]), std::fabs(m_[11])});
  return std::max((1.0f - cosTheta) * rotationWeight, translation * translationWeight);
}

}  // namespace quarra
