// Scalar determinant, inverse and product by cofactor expansion: the 2x2 minors of
// the upper two rows (s) and of the lower two rows (c) give every cofactor.
#include <cmath>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra::matrix_kernels {
namespace {

// Absolute bound on the determinant, so uniformly small matrices fall under it too: diag(0.02,
// 0.02, 0.02, 1) has 8e-6 and is inverted, diag(0.001, 0.001, 0.001, 1) has 1e-9 and is not.
constexpr float kSingular = 1e-6f;

struct Minors {
  float s[6], c[6];
};

Minors ComputeMinors(const float* a) {
  // Row-major access: the element in row r, column c is a[4 * r + c].
  auto m = [a](int r, int c) { return a[4 * r + c]; };
  // Column pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3).
  static constexpr int pi[6] = {0, 0, 0, 1, 1, 2}, pj[6] = {1, 2, 3, 2, 3, 3};
  Minors out;
  for (int k = 0; k < 6; ++k) {
    const int i = pi[k], j = pj[k];
    out.s[k] = m(0, i) * m(1, j) - m(1, i) * m(0, j);
    out.c[k] = m(2, i) * m(3, j) - m(3, i) * m(2, j);
  }
  return out;
}

// Laplace expansion over the upper two rows. Entry k of s meets entry 5 - k of c because those
// column pairs complement each other: s[1] uses columns 0 and 2, c[4] uses 1 and 3.
float DeterminantOf(const Minors& n) {
  return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] -
         n.s[4] * n.c[1] + n.s[5] * n.c[0];
}

void SetIdentity(float* a) {
  // In a 4 x 4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) a[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

float DeterminantScalar(const float* a) { return DeterminantOf(ComputeMinors(a)); }

void InvertScalar(float* a) {
  const Minors n = ComputeMinors(a);
  const float det = DeterminantOf(n);
  if (std::fabs(det) < kSingular) {
    SetIdentity(a);
    return;
  }
  const float* s = n.s;
  const float* c = n.c;
  // The adjugate needs its own buffer, since elements of a are read up to the last line. It is the
  // transposed cofactor matrix, which is why adj[1] is built from row 0 of a and not from row 1.
  float adj[16];
  adj[0] = a[5] * c[5] - a[6] * c[4] + a[7] * c[3];
  adj[1] = -a[1] * c[5] + a[2] * c[4] - a[3] * c[3];
  adj[2] = a[13] * s[5] - a[14] * s[4] + a[15] * s[3];
  adj[3] = -a[9] * s[5] + a[10] * s[4] - a[11] * s[3];
  adj[4] = -a[4] * c[5] + a[6] * c[2] - a[7] * c[1];
  adj[5] = a[0] * c[5] - a[2] * c[2] + a[3] * c[1];
  adj[6] = -a[12] * s[5] + a[14] * s[2] - a[15] * s[1];
  adj[7] = a[8] * s[5] - a[10] * s[2] + a[11] * s[1];
  adj[8] = a[4] * c[4] - a[5] * c[2] + a[7] * c[0];
  adj[9] = -a[0] * c[4] + a[1] * c[2] - a[3] * c[0];
  adj[10] = a[12] * s[4] - a[13] * s[2] + a[15] * s[0];
  adj[11] = -a[8] * s[4] + a[9] * s[2] - a[11] * s[0];
  adj[12] = -a[4] * c[3] + a[5] * c[1] - a[6] * c[0];
  adj[13] = a[0] * c[3] - a[1] * c[1] + a[2] * c[0];
  adj[14] = -a[12] * s[3] + a[13] * s[1] - a[14] * s[0];
  adj[15] = a[8] * s[3] - a[9] * s[1] + a[10] * s[0];
  const float inv = 1.0f / det;
  for (int i = 0; i < 16; ++i) a[i] = adj[i] * inv;
}

void MultiplyScalar(const float* a, const float* b, float* out) {
  // Collected locally so that out may be the same array as a or b.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                     a[4 * i + 3] * b[12 + j];
  for (int i = 0; i < 16; ++i) out[i] = r[i];
}

}  // namespace quarra::matrix_kernels
