// Four-lane determinant, inverse and product. Only these functions are compiled for
// AVX; the rest of the library stays baseline x86-64, and callers reach them only
// when the processor reports AVX.
//
// The inverse works on the same 2x2 minors as the scalar form. A pair of columns
// (i, j) gives one vector (c, -c, s, -s) of a lower-rows minor c and an upper-rows
// minor s; with X_k = (a1k, a0k, a3k, a2k) every row of the adjugate is a signed sum
// of three X_k times those vectors.
#include <immintrin.h>

#include <cstdint>

#include "engine/core/geometry/Matrix4x4.h"

#define ODX_AVX __attribute__((target("avx")))

namespace quarra::matrix_kernels {
namespace {

template <int I, int J>
ODX_AVX inline __m128 MinorPair(__m128 r0, __m128 r1, __m128 r2, __m128 r3, __m128 sign) {
  const __m128 lo_i = _mm_shuffle_ps(r2, r0, _MM_SHUFFLE(I, I, I, I));  // a2i a2i a0i a0i
  const __m128 hi_j = _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(J, J, J, J));  // a3j a3j a1j a1j
  const __m128 hi_i = _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(I, I, I, I));
  const __m128 lo_j = _mm_shuffle_ps(r2, r0, _MM_SHUFFLE(J, J, J, J));
  const __m128 m = _mm_sub_ps(_mm_mul_ps(lo_i, hi_j), _mm_mul_ps(hi_i, lo_j));
  return _mm_xor_ps(m, sign);
}

template <int K>
ODX_AVX inline __m128 ColumnX(__m128 r0, __m128 r1, __m128 r2, __m128 r3) {
  const __m128 t = _mm_shuffle_ps(r1, r0, _MM_SHUFFLE(K, K, K, K));  // a1k a1k a0k a0k
  const __m128 u = _mm_shuffle_ps(r3, r2, _MM_SHUFFLE(K, K, K, K));  // a3k a3k a2k a2k
  return _mm_shuffle_ps(t, u, _MM_SHUFFLE(2, 0, 2, 0));              // a1k a0k a3k a2k
}

// Adjugate rows of `a` and its determinant.
ODX_AVX inline float Adjugate(const float* a, __m128 adj[4]) {
  const __m128 r0 = _mm_loadu_ps(a), r1 = _mm_loadu_ps(a + 4);
  const __m128 r2 = _mm_loadu_ps(a + 8), r3 = _mm_loadu_ps(a + 12);
  const __m128 sign = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  const __m128 p01 = MinorPair<0, 1>(r0, r1, r2, r3, sign);
  const __m128 p02 = MinorPair<0, 2>(r0, r1, r2, r3, sign);
  const __m128 p03 = MinorPair<0, 3>(r0, r1, r2, r3, sign);
  const __m128 p12 = MinorPair<1, 2>(r0, r1, r2, r3, sign);
  const __m128 p13 = MinorPair<1, 3>(r0, r1, r2, r3, sign);
  const __m128 p23 = MinorPair<2, 3>(r0, r1, r2, r3, sign);
  const __m128 x0 = ColumnX<0>(r0, r1, r2, r3), x1 = ColumnX<1>(r0, r1, r2, r3);
  const __m128 x2 = ColumnX<2>(r0, r1, r2, r3), x3 = ColumnX<3>(r0, r1, r2, r3);
  adj[0] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(x1, p23), _mm_mul_ps(x2, p13)), _mm_mul_ps(x3, p12));
  adj[1] = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x2, p03), _mm_mul_ps(x0, p23)), _mm_mul_ps(x3, p02));
  adj[2] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(x0, p13), _mm_mul_ps(x1, p03)), _mm_mul_ps(x3, p01));
  adj[3] = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x1, p02), _mm_mul_ps(x0, p12)), _mm_mul_ps(x2, p01));
  // det = first row of a times first column of the adjugate.
  const __m128 t01 = _mm_unpacklo_ps(adj[0], adj[1]);  // adj00 adj10 adj01 adj11
  const __m128 t23 = _mm_unpacklo_ps(adj[2], adj[3]);  // adj20 adj30 adj21 adj31
  const __m128 col0 = _mm_movelh_ps(t01, t23);
  return _mm_cvtss_f32(_mm_dp_ps(r0, col0, 0xF1));
}

}  // namespace

ODX_AVX float DeterminantAvx(const float* a) {
  __m128 adj[4];
  return Adjugate(a, adj);
}

ODX_AVX void InvertAvx(float* a) {
  __m128 adj[4];
  const float det = Adjugate(a, adj);
  if (det > -1e-6f && det < 1e-6f) {
    const __m128 zero = _mm_setzero_ps();
    _mm_storeu_ps(a, _mm_move_ss(zero, _mm_set_ss(1.0f)));
    _mm_storeu_ps(a + 4, _mm_set_ps(0.0f, 0.0f, 1.0f, 0.0f));
    _mm_storeu_ps(a + 8, _mm_set_ps(0.0f, 1.0f, 0.0f, 0.0f));
    _mm_storeu_ps(a + 12, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
    return;
  }
  const __m128 inv = _mm_set1_ps(1.0f / det);
  for (int r = 0; r < 4; ++r) _mm_storeu_ps(a + 4 * r, _mm_mul_ps(adj[r], inv));
}

ODX_AVX void MultiplyAvx(const float* a, const float* b, float* out) {
  const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
  const __m128 b2 = _mm_loadu_ps(b + 8), b3 = _mm_loadu_ps(b + 12);
  __m128 rows[4];
  for (int r = 0; r < 4; ++r) {
    const float* ar = a + 4 * r;
    __m128 acc = _mm_mul_ps(_mm_broadcast_ss(ar), b0);
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(ar + 1), b1));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(ar + 2), b2));
    rows[r] = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(ar + 3), b3));
  }
  for (int r = 0; r < 4; ++r) _mm_storeu_ps(out + 4 * r, rows[r]);
}

}  // namespace quarra::matrix_kernels
