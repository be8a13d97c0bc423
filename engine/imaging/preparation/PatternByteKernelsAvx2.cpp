// 32-lane forms of the byte row kernels (8 lanes for the table lookup). Only
// these functions are compiled for AVX2; the callers pick them only when the
// processor reports AVX2. Each lane does exactly what the scalar form does to
// one pixel, and the tails run the scalar form.
#include <immintrin.h>

#include "engine/imaging/preparation/PatternByteKernels.h"

#define ODX_AVX2 __attribute__((target("avx2")))

namespace quarra::pattern_kernels {
namespace {

using u8 = std::uint8_t;

ODX_AVX2 inline __m256i Load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
ODX_AVX2 inline void Store(u8* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

template <bool kMax>
ODX_AVX2 inline __m256i Pick(__m256i x, __m256i y) {
  if constexpr (kMax)
    return _mm256_max_epu8(x, y);
  else
    return _mm256_min_epu8(x, y);
}

template <bool kMax>
ODX_AVX2 inline __m256i Row3(const u8* p) {
  return Pick<kMax>(Pick<kMax>(Load(p - 1), Load(p)), Load(p + 1));
}

// Lanes of x below `limit` + 1 become 0 (x <= limit exactly when max(x, limit)
// == limit).
ODX_AVX2 inline __m256i ZeroAtMost(__m256i x, __m256i limit) {
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(x, limit), limit), x);
}

template <bool kMax>
ODX_AVX2 void Window(const u8* up, const u8* mid, const u8* down, u8* out, int w) {
  if (w < 34) {
    (kMax ? ScalarByteKernels().dilateRow : ScalarByteKernels().erodeRow)(up, mid, down, out, w);
    return;
  }
  out[0] = mid[0];
  out[w - 1] = mid[w - 1];
  int c = 1;
  for (; c + 32 <= w - 1; c += 32)
    Store(out + c, Pick<kMax>(Pick<kMax>(Row3<kMax>(up + c), Row3<kMax>(mid + c)), Row3<kMax>(down + c)));
  if (c < w - 1) {
    // The last 32 columns before the border once more: the overlap is rewritten
    // with the same values.
    c = w - 1 - 32;
    Store(out + c, Pick<kMax>(Pick<kMax>(Row3<kMax>(up + c), Row3<kMax>(mid + c)), Row3<kMax>(down + c)));
  }
}

ODX_AVX2 void DilateRow(const u8* up, const u8* mid, const u8* down, u8* out, int w) {
  Window<true>(up, mid, down, out, w);
}

ODX_AVX2 void ErodeRow(const u8* up, const u8* mid, const u8* down, u8* out, int w) {
  Window<false>(up, mid, down, out, w);
}

ODX_AVX2 void SuppressPair(const u8* a, const u8* b, u8* outA, u8* outB, int n) {
  const __m256i three = _mm256_set1_epi8(3);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = Load(a + i), vb = Load(b + i);
    const __m256i low = _mm256_min_epu8(va, vb);
    Store(outA + i, ZeroAtMost(_mm256_sub_epi8(va, low), three));
    Store(outB + i, ZeroAtMost(_mm256_sub_epi8(vb, low), three));
  }
  ScalarByteKernels().suppressPair(a + i, b + i, outA + i, outB + i, n - i);
}

ODX_AVX2 void SubtractClip(const u8* a, const u8* d, u8* out, int n) {
  const __m256i two = _mm256_set1_epi8(2);
  int i = 0;
  for (; i + 32 <= n; i += 32) Store(out + i, ZeroAtMost(_mm256_subs_epu8(Load(a + i), Load(d + i)), two));
  ScalarByteKernels().subtractClip(a + i, d + i, out + i, n - i);
}

ODX_AVX2 void AddKept(const u8* s, const u8* o, const u8* t, const u8* p, u8* out, int n) {
  const __m256i two = _mm256_set1_epi8(2);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    // keep(x, m): x where m > 2.
    const __m256i ks = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(Load(o + i), two), two), Load(s + i));
    const __m256i kt = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(Load(p + i), two), two), Load(t + i));
    Store(out + i, _mm256_adds_epu8(ks, kt));
  }
  ScalarByteKernels().addKept(s + i, o + i, t + i, p + i, out + i, n - i);
}

ODX_AVX2 void Lookup(const u8* in, const float* table, float* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
    _mm256_storeu_ps(out + i, _mm256_i32gather_ps(table, index, 4));
  }
  ScalarByteKernels().lookup(in + i, table, out + i, n - i);
}

ODX_AVX2 void Reverse(const u8* in, u8* out, int n) {
  const __m256i flip = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9,
                                        8, 7, 6, 5, 4, 3, 2, 1, 0);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    // Bytes reversed within each half, then the halves swapped.
    const __m256i v = _mm256_shuffle_epi8(Load(in + n - i - 32), flip);
    Store(out + i, _mm256_permute4x64_epi64(v, 0x4e));
  }
  ScalarByteKernels().reverse(in, out + i, n - i);
}

}  // namespace

const ByteKernels& Avx2ByteKernels() {
  static const ByteKernels k{DilateRow, ErodeRow, SuppressPair, SubtractClip, AddKept, Lookup, Reverse};
  return k;
}

}  // namespace quarra::pattern_kernels
