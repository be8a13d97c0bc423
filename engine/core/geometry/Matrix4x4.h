#pragma once
// The transform type of the library: 16 floats, row-major (element (r, c) at 4r + c),
// column vectors, translation in elements 3, 7 and 11. A plain value type.
//
// Determinant, inverse and product have a four-lane vector form and a scalar form;
// the vector form is used whenever the processor reports AVX.
#include <array>

namespace quarra {

class Matrix4x4 {
 public:
  Matrix4x4();  // identity
  explicit Matrix4x4(const float* elements16);

  static Matrix4x4 Identity() { return Matrix4x4(); }
  static Matrix4x4 Zero();

  float& operator()(int r, int c) { return m_[4 * r + c]; }
  float operator()(int r, int c) const { return m_[4 * r + c]; }
  float& operator[](int i) { return m_[i]; }
  float operator[](int i) const { return m_[i]; }
  float* Data() { return m_.data(); }
  const float* Data() const { return m_.data(); }
  bool operator==(const Matrix4x4&) const = default;

  float Determinant() const;
  // A matrix whose determinant lies strictly within (-1e-6, 1e-6) becomes the identity.
  void Invert();
  void Multiply(const Matrix4x4& b);     // this = this * b
  void PreMultiply(const Matrix4x4& a);  // this = a * this
  // this = this * R, R the rotation by `degrees` about the axis.
  void Rotate(float degrees, float x, float y, float z);
  void Rotate(float degrees, const float axis[3]);
  // this = this * T, T the pure translation.
  void Translate(float x, float y, float z);
  void Translate(const float point[3]);
  // Proper rigid transform; each failed check is logged at info.
  bool IsRigid() const;
  float MotionMagnitude(float rotationWeight, float translationWeight) const;

  // out = M (x, y, z, 1): a position, translation included.
  void TransformPoint(float x, float y, float z, float out[3]) const {
    out[0] = m_[0] * x + m_[1] * y + m_[2] * z + m_[3];
    out[1] = m_[4] * x + m_[5] * y + m_[6] * z + m_[7];
    out[2] = m_[8] * x + m_[9] * y + m_[10] * z + m_[11];
  }
  // out = M (x, y, z, 0): a direction such as a normal, rotation only.
  void TransformDirection(float x, float y, float z, float out[3]) const {
    out[0] = m_[0] * x + m_[1] * y + m_[2] * z;
    out[1] = m_[4] * x + m_[5] * y + m_[6] * z;
    out[2] = m_[8] * x + m_[9] * y + m_[10] * z;
  }

 private:
  std::array<float, 16> m_;
};

// Value forms of Invert and Multiply, for transforms composed in one expression.
inline Matrix4x4 Inverse(Matrix4x4 m) {
  m.Invert();
  return m;
}
inline Matrix4x4 Product(Matrix4x4 a, const Matrix4x4& b) {  // a * b
  a.Multiply(b);
  return a;
}

// The two implementations, reachable one by one; the members above take the vector
// one when os::HasAvx reports AVX.
namespace matrix_kernels {

float DeterminantScalar(const float* a);
void InvertScalar(float* a);
void MultiplyScalar(const float* a, const float* b, float* out);  // out = a * b

float DeterminantAvx(const float* a);
void InvertAvx(float* a);
void MultiplyAvx(const float* a, const float* b, float* out);

}  // namespace matrix_kernels

}  // namespace quarra
