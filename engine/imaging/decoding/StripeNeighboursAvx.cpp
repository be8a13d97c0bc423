// Eight-lane form of the neighbour search. Only these functions are compiled for AVX;
// Find picks them only when the processor reports AVX. A lane makes the comparisons
// the scalar form makes for one cell, and the cells past the last whole group of
// eight run the scalar steps.
#include <immintrin.h>

#include <limits>

#include "engine/imaging/decoding/StripeNeighbours.h"

#define ODX_AVX __attribute__((target("avx")))

namespace quarra::stripe_neighbours {
namespace {

ODX_AVX inline float Largest(__m256 v) {
  __m128 x = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  x = _mm_max_ps(x, _mm_movehl_ps(x, x));
  x = _mm_max_ss(x, _mm_shuffle_ps(x, x, 1));
  return _mm_cvtss_f32(x);
}

ODX_AVX inline float Smallest(__m256 v) {
  __m128 x = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  x = _mm_min_ps(x, _mm_movehl_ps(x, x));
  x = _mm_min_ss(x, _mm_shuffle_ps(x, x, 1));
  return _mm_cvtss_f32(x);
}

// Filled cells whose column lies on the asked side of col (kLeft: at or before it),
// other than cell `skip`.
template <bool kLeft>
ODX_AVX inline __m256 Candidates(const float* codes, const float* columns, int p, __m256 at, __m256 skip) {
  const __m256 filled = _mm256_cmp_ps(_mm256_loadu_ps(codes + p), _mm256_setzero_ps(), _CMP_GE_OQ);
  const __m256 side = _mm256_cmp_ps(_mm256_loadu_ps(columns + p), at, kLeft ? _CMP_LE_OQ : _CMP_GE_OQ);
  const __m256 lanes = _mm256_add_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(static_cast<float>(p)));
  return _mm256_and_ps(_mm256_and_ps(filled, side), _mm256_cmp_ps(lanes, skip, _CMP_NEQ_OQ));
}

// The first cell of the largest (kLeft) or smallest column among the candidates of
// the whole groups of eight, -1 when there is none.
template <bool kLeft>
ODX_AVX int FirstExtreme(const float* codes, const float* columns, int whole, float col, int skip) {
  const __m256 at = _mm256_set1_ps(col);
  const __m256 skipped = _mm256_set1_ps(static_cast<float>(skip));
  const float none = kLeft ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  __m256 best = _mm256_set1_ps(none);
  int any = 0;
  for (int p = 0; p < whole; p += 8) {
    const __m256 m = Candidates<kLeft>(codes, columns, p, at, skipped);
    any |= _mm256_movemask_ps(m);
    const __m256 c = _mm256_blendv_ps(_mm256_set1_ps(none), _mm256_loadu_ps(columns + p), m);
    best = kLeft ? _mm256_max_ps(best, c) : _mm256_min_ps(best, c);
  }
  if (!any) return -1;
  // Equal columns (0 and -0 among them) compare equal, as in the scalar form, whose
  // strict test keeps the first of them.
  const __m256 extreme = _mm256_set1_ps(kLeft ? Largest(best) : Smallest(best));
  for (int p = 0; p < whole; p += 8) {
    const __m256 m = Candidates<kLeft>(codes, columns, p, at, skipped);
    const int bits = _mm256_movemask_ps(_mm256_and_ps(m, _mm256_cmp_ps(_mm256_loadu_ps(columns + p), extreme, _CMP_EQ_OQ)));
    if (bits) return p + __builtin_ctz(static_cast<unsigned>(bits));
  }
  return -1;
}

}  // namespace

ODX_AVX Neighbours FindAvx(const float* codes, const float* columns, int n, float col) {
  const int whole = n > 0 ? n & ~7 : 0;
  Neighbours r;
  r.left = FirstExtreme<true>(codes, columns, whole, col, -1);
  ScanLeft(codes, columns, whole, n, col, r);
  r.right = FirstExtreme<false>(codes, columns, whole, col, r.left);
  ScanRight(codes, columns, whole, n, col, r);
  return r;
}

}  // namespace quarra::stripe_neighbours
