// Eight-lane forms of the float row kernels. Only these functions are compiled for
// AVX; the callers pick them only when the processor reports AVX. Each lane does
// exactly what the scalar form does to one pixel, and the tails run the scalar form.
#include <immintrin.h>

#include "engine/imaging/preparation/PatternFilterKernels.h"

#define ODX_AVX __attribute__((target("avx")))

namespace quarra::pattern_kernels {
namespace {

// _mm256_max_ps(x, y) is x > y ? x : y and _mm256_min_ps(x, y) is x < y ? x : y: with
// the operands in this order they match the scalar a < b ? b : a and b < a ? b : a,
// ties included.
template <bool kMax>
ODX_AVX inline __m256 Pick(__m256 x, __m256 y) {
  if constexpr (kMax)
    return _mm256_max_ps(y, x);  // y > x ? y : x  ==  x < y ? y : x
  else
    return _mm256_min_ps(y, x);  // y < x ? y : x
}

template <bool kMax>
ODX_AVX inline __m256 Row3(const float* p) {
  return Pick<kMax>(Pick<kMax>(_mm256_loadu_ps(p - 1), _mm256_loadu_ps(p)), _mm256_loadu_ps(p + 1));
}

template <bool kMax>
ODX_AVX void Window(const float* up, const float* mid, const float* down, float* out, int w) {
  out[0] = mid[0];
  out[w - 1] = mid[w - 1];
  int c = 1;
  for (; c + 8 <= w - 1; c += 8) {
    const __m256 m = Pick<kMax>(Pick<kMax>(Row3<kMax>(up + c), Row3<kMax>(mid + c)), Row3<kMax>(down + c));
    _mm256_storeu_ps(out + c, m);
  }
  if (c < w - 1) {
    // The scalar row over columns c - 1 .. w - 1 writes c .. w - 2 (and rewrites the
    // border pixel w - 1 and column c - 1 with the same values).
    const auto& scalar = ScalarKernels();
    const int rest = w - c + 1;
    float keep = out[c - 1];
    (kMax ? scalar.dilateRow : scalar.erodeRow)(up + c - 1, mid + c - 1, down + c - 1, out + c - 1, rest);
    out[c - 1] = keep;
  }
}

ODX_AVX void DilateRow(const float* up, const float* mid, const float* down, float* out, int w) {
  Window<true>(up, mid, down, out, w);
}

ODX_AVX void ErodeRow(const float* up, const float* mid, const float* down, float* out, int w) {
  Window<false>(up, mid, down, out, w);
}

ODX_AVX void SuppressPair(float* a, float* b, std::size_t n, float factor) {
  const __m256 zero = _mm256_setzero_ps(), four = _mm256_set1_ps(4.0f), x = _mm256_set1_ps(factor);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 va = _mm256_loadu_ps(a + i), vb = _mm256_loadu_ps(b + i);
    const __m256 aWins = _mm256_cmp_ps(vb, va, _CMP_LT_OQ);
    const __m256 bWins = _mm256_cmp_ps(va, vb, _CMP_LT_OQ);
    // Max(v, 0) of the scalar form is v < 0 ? 0 : v.
    const __m256 da = _mm256_sub_ps(va, _mm256_mul_ps(vb, x));
    const __m256 db = _mm256_sub_ps(vb, _mm256_mul_ps(va, x));
    const __m256 na = _mm256_and_ps(aWins, _mm256_andnot_ps(_mm256_cmp_ps(da, zero, _CMP_LT_OQ), da));
    const __m256 nb = _mm256_and_ps(bWins, _mm256_andnot_ps(_mm256_cmp_ps(db, zero, _CMP_LT_OQ), db));
    _mm256_storeu_ps(a + i, _mm256_andnot_ps(_mm256_cmp_ps(na, four, _CMP_LT_OQ), na));
    _mm256_storeu_ps(b + i, _mm256_andnot_ps(_mm256_cmp_ps(nb, four, _CMP_LT_OQ), nb));
  }
  ScalarKernels().suppressPair(a + i, b + i, n - i, factor);
}

ODX_AVX void SubtractClip(float* a, const float* d, std::size_t n, float factor) {
  const __m256 three = _mm256_set1_ps(3.0f), x = _mm256_set1_ps(factor);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 t = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_mul_ps(_mm256_loadu_ps(d + i), x));
    _mm256_storeu_ps(a + i, _mm256_and_ps(_mm256_cmp_ps(t, three, _CMP_GE_OQ), t));
  }
  ScalarKernels().subtractClip(a + i, d + i, n - i, factor);
}

ODX_AVX void ZeroWhereBelow(float* a, const float* o, std::size_t n) {
  const __m256 three = _mm256_set1_ps(3.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 below = _mm256_cmp_ps(_mm256_loadu_ps(o + i), three, _CMP_LT_OQ);
    _mm256_storeu_ps(a + i, _mm256_andnot_ps(below, _mm256_loadu_ps(a + i)));
  }
  ScalarKernels().zeroWhereBelow(a + i, o + i, n - i);
}

ODX_AVX void AddSaturated(float* a, const float* b, std::size_t n) {
  const __m256 top = _mm256_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 s = _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    _mm256_storeu_ps(a + i, _mm256_min_ps(top, s));  // top < s ? top : s
  }
  ScalarKernels().addSaturated(a + i, b + i, n - i);
}

}  // namespace

const FloatKernels& AvxKernels() {
  static const FloatKernels k{DilateRow, ErodeRow, SuppressPair, SubtractClip, ZeroWhereBelow, AddSaturated};
  return k;
}

}  // namespace quarra::pattern_kernels
