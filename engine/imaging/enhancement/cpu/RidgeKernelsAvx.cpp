// Eight-lane forms of the ridge filter's row and column passes. Only these functions
// are compiled for AVX, and only when the processor reports it are they called. Each
// lane does what the scalar form does to one pixel (a multiply, then an add, taps in
// order); the last columns run the scalar form.
#include <immintrin.h>

#include <algorithm>

#include "engine/imaging/enhancement/cpu/RidgeKernels.h"

#define ODX_AVX __attribute__((target("avx")))
#define ODX_AVX2 __attribute__((target("avx2")))

namespace quarra::ridge {
namespace {

// `Groups` eight-column vectors side by side: each accumulator waits on the
// add before it, so one group alone would leave the adders idle for most of their
// latency; and one pointer and one tap load then serve every group.
template <int Groups>
ODX_AVX inline void RowPassGroups(const float* padded, const float* g0, const float* g1, const float* g2, int taps,
                                  int j, float* out0, float* out1, float* out2) {
  __m256 s0[Groups], s1[Groups], s2[Groups];
#pragma GCC unroll 4
  for (int q = 0; q < Groups; ++q) s0[q] = s1[q] = s2[q] = _mm256_setzero_ps();
  for (int b = 0; b < taps; ++b) {
    const __m256 k0 = _mm256_broadcast_ss(g0 + b), k1 = _mm256_broadcast_ss(g1 + b), k2 = _mm256_broadcast_ss(g2 + b);
#pragma GCC unroll 4
    for (int q = 0; q < Groups; ++q) {
      const __m256 v = _mm256_loadu_ps(padded + j + 8 * q + b);
      s0[q] = _mm256_add_ps(s0[q], _mm256_mul_ps(v, k0));
      s1[q] = _mm256_add_ps(s1[q], _mm256_mul_ps(v, k1));
      s2[q] = _mm256_add_ps(s2[q], _mm256_mul_ps(v, k2));
    }
  }
#pragma GCC unroll 4
  for (int q = 0; q < Groups; ++q) {
    _mm256_storeu_ps(out0 + j + 8 * q, s0[q]);
    _mm256_storeu_ps(out1 + j + 8 * q, s1[q]);
    _mm256_storeu_ps(out2 + j + 8 * q, s2[q]);
  }
}

ODX_AVX void RowPassAvx(const float* padded, const float* g0, const float* g1, const float* g2, int taps, int width,
                        float* out0, float* out1, float* out2) {
  int j = 0;
  for (; j + 32 <= width; j += 32) RowPassGroups<4>(padded, g0, g1, g2, taps, j, out0, out1, out2);
  for (; j + 8 <= width; j += 8) RowPassGroups<1>(padded, g0, g1, g2, taps, j, out0, out1, out2);
  if (j < width) ScalarKernels().rowPass(padded + j, g0, g1, g2, taps, width - j, out0 + j, out1 + j, out2 + j);
}

template <int Groups>
ODX_AVX inline void ColumnPassGroups(const float* const* rows0, const float* const* rows1, const float* const* rows2,
                                     const float* k0, const float* k1, const float* k2, int taps, int j, float* out0,
                                     float* out1, float* out2) {
  __m256 s0[Groups], s1[Groups], s2[Groups];
#pragma GCC unroll 4
  for (int q = 0; q < Groups; ++q) s0[q] = s1[q] = s2[q] = _mm256_setzero_ps();
  for (int b = 0; b < taps; ++b) {
    const float* r0 = rows0[b] + j;
    const float* r1 = rows1[b] + j;
    const float* r2 = rows2[b] + j;
    const __m256 c0 = _mm256_broadcast_ss(k0 + b), c1 = _mm256_broadcast_ss(k1 + b), c2 = _mm256_broadcast_ss(k2 + b);
#pragma GCC unroll 4
    for (int q = 0; q < Groups; ++q) {
      s0[q] = _mm256_add_ps(s0[q], _mm256_mul_ps(_mm256_loadu_ps(r0 + 8 * q), c0));
      s1[q] = _mm256_add_ps(s1[q], _mm256_mul_ps(_mm256_loadu_ps(r1 + 8 * q), c1));
      s2[q] = _mm256_add_ps(s2[q], _mm256_mul_ps(_mm256_loadu_ps(r2 + 8 * q), c2));
    }
  }
#pragma GCC unroll 4
  for (int q = 0; q < Groups; ++q) {
    _mm256_storeu_ps(out0 + j + 8 * q, s0[q]);
    _mm256_storeu_ps(out1 + j + 8 * q, s1[q]);
    _mm256_storeu_ps(out2 + j + 8 * q, s2[q]);
  }
}

ODX_AVX void ColumnPassAvx(const float* const* rows0, const float* const* rows1, const float* const* rows2,
                           const float* k0, const float* k1, const float* k2, int taps, int width, float* out0,
                           float* out1, float* out2) {
  int j = 0;
  for (; j + 32 <= width; j += 32) ColumnPassGroups<4>(rows0, rows1, rows2, k0, k1, k2, taps, j, out0, out1, out2);
  for (; j + 8 <= width; j += 8) ColumnPassGroups<1>(rows0, rows1, rows2, k0, k1, k2, taps, j, out0, out1, out2);
  if (j < width) ColumnPassScalar(rows0, rows1, rows2, k0, k1, k2, taps, j, width, out0, out1, out2);
}

#define ODX_EACH _Pragma("GCC unroll 4") for (int q = 0; q < N; ++q)

// e^x for x <= 0, N vectors of eight lanes: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by
// the classic single-precision polynomial, times 2^n built in the exponent bits. Below
// -87 the result is 0 (the C library gives values under 1e-38 there, nothing the
// response can show). Each step runs over all N vectors before the next, so their
// chains of dependent operations overlap.
template <int N>
ODX_AVX2 inline void ExpNonPositive(__m256* x) {
  __m256 tiny[N], n[N], r[N], y[N];
  ODX_EACH {
    tiny[q] = _mm256_cmp_ps(x[q], _mm256_set1_ps(-87.0f), _CMP_LT_OQ);
    x[q] = _mm256_max_ps(x[q], _mm256_set1_ps(-87.0f));
    n[q] = _mm256_floor_ps(
        _mm256_add_ps(_mm256_mul_ps(x[q], _mm256_set1_ps(1.44269504088896341f)), _mm256_set1_ps(0.5f)));
    r[q] = _mm256_sub_ps(x[q], _mm256_mul_ps(n[q], _mm256_set1_ps(0.693359375f)));
    r[q] = _mm256_sub_ps(r[q], _mm256_mul_ps(n[q], _mm256_set1_ps(-2.12194440e-4f)));
    y[q] = _mm256_set1_ps(1.9875691500e-4f);
  }
  for (const float coefficient : {1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f,
                                  5.0000001201e-1f})
    ODX_EACH y[q] = _mm256_add_ps(_mm256_mul_ps(y[q], r[q]), _mm256_set1_ps(coefficient));
  ODX_EACH {
    y[q] = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(y[q], r[q]), r[q]), _mm256_add_ps(r[q], _mm256_set1_ps(1.0f)));
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n[q]), _mm256_set1_epi32(127)), 23);
    x[q] = _mm256_andnot_ps(tiny[q], _mm256_mul_ps(y[q], _mm256_castsi256_ps(bits)));
  }
}

// Columns [j, j + 8 N) of the ridge response.
template <int N>
ODX_AVX2 inline void RidgeGroups(const float* dyy, const float* dxy, const float* dxx, __m256 s2,
                                 const float* contrastRow, int contrastWidth, __m256 globalC, int j, float* out) {
  const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 scale = _mm256_set1_ps(255.0f), inverseBeta = _mm256_set1_ps(-1.0f / kBeta);
  __m256 l1[N], l2[N], valid[N], C[N], e1[N], e2[N];
  ODX_EACH {
    const int at = j + 8 * q;
    const __m256 a = _mm256_mul_ps(s2, _mm256_loadu_ps(dyy + at));
    const __m256 b = _mm256_mul_ps(s2, _mm256_loadu_ps(dxy + at));
    const __m256 c = _mm256_mul_ps(s2, _mm256_loadu_ps(dxx + at));
    const __m256 A = _mm256_mul_ps(_mm256_add_ps(a, c), half);
    const __m256 d = _mm256_sub_ps(a, c);
    const __m256 B = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(d, d), quarter), _mm256_mul_ps(b, b)));
    const __m256 sum = _mm256_add_ps(A, B), difference = _mm256_sub_ps(A, B);
    const __m256 swap =
        _mm256_cmp_ps(_mm256_andnot_ps(signBit, sum), _mm256_andnot_ps(signBit, difference), _CMP_GT_OQ);
    l1[q] = _mm256_blendv_ps(sum, difference, swap);
    l2[q] = _mm256_blendv_ps(difference, sum, swap);
    valid[q] = _mm256_cmp_ps(l2[q], zero, _CMP_LT_OQ);
    C[q] = globalC;
    if (contrastRow) {
      alignas(32) float local[8];
      for (int k = 0; k < 8; ++k) local[k] = contrastRow[std::min((at + k) / 2, contrastWidth - 1)];
      C[q] = _mm256_load_ps(local);
    }
  }
  ODX_EACH {
    // Lanes that are not valid may divide by zero; their results are dropped.
    const __m256 ratio = _mm256_div_ps(l1[q], _mm256_blendv_ps(_mm256_set1_ps(-1.0f), l2[q], valid[q]));
    const __m256 energy = _mm256_add_ps(_mm256_mul_ps(l1[q], l1[q]), _mm256_mul_ps(l2[q], l2[q]));
    e1[q] = _mm256_sub_ps(zero, _mm256_div_ps(energy, C[q]));
    e2[q] = _mm256_mul_ps(_mm256_mul_ps(ratio, ratio), inverseBeta);
  }
  ExpNonPositive<N>(e1);
  ExpNonPositive<N>(e2);
  ODX_EACH {
    const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), e1[q]), _mm256_mul_ps(e2[q], scale));
    const __m256 o = _mm256_loadu_ps(out + j + 8 * q);
    const __m256 keep = _mm256_and_ps(valid[q], _mm256_cmp_ps(v, o, _CMP_GT_OQ));
    _mm256_storeu_ps(out + j + 8 * q, _mm256_blendv_ps(o, v, keep));
  }
}

#undef ODX_EACH

ODX_AVX2 void RidgeAvx2(const float* dyy, const float* dxy, const float* dxx, float sigma2, const float* contrastRow,
                        int contrastWidth, float global, int width, float* out) {
  const __m256 s2 = _mm256_set1_ps(sigma2);
  const __m256 globalC = _mm256_set1_ps(global);
  int j = 0;
  for (; j + 32 <= width; j += 32) RidgeGroups<4>(dyy, dxy, dxx, s2, contrastRow, contrastWidth, globalC, j, out);
  for (; j + 8 <= width; j += 8) RidgeGroups<1>(dyy, dxy, dxx, s2, contrastRow, contrastWidth, globalC, j, out);
  // The scalar form indexes contrast by its own column: give it one pixel at a time
  // with that pixel's contrast.
  for (; j < width; ++j) {
    const float C = contrastRow ? contrastRow[std::min(j / 2, contrastWidth - 1)] : global;
    RidgeScalar(dyy + j, dxy + j, dxx + j, sigma2, nullptr, 0, C, 1, out + j);
  }
}

}  // namespace

const RowKernels& AvxKernels() {
  static const RowKernels kernels{RowPassAvx, ColumnPassAvx, RidgeScalar};
  return kernels;
}

const RowKernels& Avx2Kernels() {
  static const RowKernels kernels{RowPassAvx, ColumnPassAvx, RidgeAvx2};
  return kernels;
}

}  // namespace quarra::ridge
