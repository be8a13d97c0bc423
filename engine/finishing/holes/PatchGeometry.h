/*
 * Small inline helpers that copy float triples out of vertex arrays into a value type and compute
 * on it, so results do not point back into the arrays.
 */
#pragma once
// The few vector operations the hole patch code needs on float triples.
#include <cmath>

namespace quarra::patch {

struct Vec3 {
  float v[3];
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};

inline Vec3 Load(const float* p) { return {p[0], p[1], p[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Follows the right-hand rule, x cross y giving z, and its length is twice the area of the
// triangle the two vectors span.
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline float Distance(const float* a, const float* b) { return Length(Load(a) - Load(b)); }
// a / |a|; the zero vector stays zero.
inline Vec3 Unit(const Vec3& a) {
  const float length = Length(a);
  // A length that is not a number fails this test too and yields zero.
  return length > 0.0f ? a * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

}  // namespace quarra::patch
