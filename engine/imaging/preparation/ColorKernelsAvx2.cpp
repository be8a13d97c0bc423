// Eight-pixel form of the colour row kernel. Only this function is compiled for AVX2;
// the caller picks it only when the processor reports AVX2. Each lane does what the
// scalar form does to one pixel or channel, and the last pixels of a row run the
// scalar form.
#include <immintrin.h>

#include "engine/imaging/preparation/ColorKernels.h"

#define ODX_AVX2 __attribute__((target("avx2")))

namespace quarra::color_kernels {
namespace {

// Eight channel bytes as floats.
ODX_AVX2 inline __m256 Channels(const unsigned char* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// ((ch + y) G + ch - y) / 2, held to 0..255 and truncated. The scalar max(v, 0) keeps
// a NaN, which then converts to a value whose low byte is 0; _mm256_max_ps(v, 0)
// gives 0 for it: the same byte.
ODX_AVX2 inline __m256i Corrected(__m256 ch, __m256 y, __m256 g) {
  const __m256 v =
      _mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(ch, y), g), ch), y), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

ODX_AVX2 void LuminanceRow(const unsigned char* rgb, float* l, int w, bool moreFollow) {
  // Pixels 0..3 of eight from the low half, 4..7 from the high half (16 bytes read
  // from pixel 4 on: 4 bytes past the eighth pixel).
  const __m256i red = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3, -1,
                                       -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1, 4,
                                         -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m256i blue = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5,
                                        -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256 wr = _mm256_set1_ps(0.299f), wg = _mm256_set1_ps(0.587f), wb = _mm256_set1_ps(0.114f);
  const __m256 white = _mm256_set1_ps(255.0f);
  const int end = moreFollow ? w - 8 : w - 10;  // the last vector's reads stay in bounds
  int c = 0;
  for (; c <= end; c += 8) {
    const unsigned char* p = rgb + 3 * c;
    const __m256i v =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, red));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, green));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, blue));
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wr, r), _mm256_mul_ps(wg, g)), _mm256_mul_ps(wb, b));
    _mm256_storeu_ps(l + c, _mm256_div_ps(sum, white));
  }
  ScalarKernels().luminanceRow(rgb + 3 * c, l + c, w - c, moreFollow);
}

ODX_AVX2 void CorrectRow(const float* l, const float* mapped, float key, float* gain, unsigned char* bytes, int w) {
  const __m256 k = _mm256_set1_ps(key), thousand = _mm256_set1_ps(1000.0f), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(2000.0f), dim = _mm256_set1_ps(1e-6f), white = _mm256_set1_ps(255.0f);
  // Channel j of the 24 of eight pixels belongs to pixel j / 3.
  const __m256i spread0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
  const __m256i spread1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i spread2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
  // After the two packs, the 4-byte groups in the order 0, 4, 1, 5, 2, 6.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int c = 0;
  for (; c + 8 <= w; c += 8) {
    const __m256 lum = _mm256_loadu_ps(l + c);
    // max and min agree with the scalar std::max / std::min here: the scaled value is
    // never NaN, and a signed zero truncates to the same entry.
    const __m256 scaled = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(thousand, _mm256_add_ps(lum, k)), zero), top);
    const __m256 lit = _mm256_div_ps(_mm256_i32gather_ps(mapped, _mm256_cvttps_epi32(scaled), 4), lum);
    const __m256 g = _mm256_and_ps(_mm256_cmp_ps(lum, dim, _CMP_GT_OQ), lit);
    _mm256_storeu_ps(gain + c, g);
    const __m256 y = _mm256_mul_ps(white, lum);
    unsigned char* b = bytes + 3 * c;
    const __m256i v0 =
        Corrected(Channels(b), _mm256_permutevar8x32_ps(y, spread0), _mm256_permutevar8x32_ps(g, spread0));
    const __m256i v1 =
        Corrected(Channels(b + 8), _mm256_permutevar8x32_ps(y, spread1), _mm256_permutevar8x32_ps(g, spread1));
    const __m256i v2 =
        Corrected(Channels(b + 16), _mm256_permutevar8x32_ps(y, spread2), _mm256_permutevar8x32_ps(g, spread2));
    // Values 0..255: the saturating packs keep them. Per 128-bit half the bytes come
    // out as v0, v1, v2, v2 (four each), low half channels 0..3, high half 4..7.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(v0, v1), _mm256_packus_epi32(v2, v2));
    const __m256i out = _mm256_permutevar8x32_epi32(packed, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b + 16), _mm256_extracti128_si256(out, 1));
  }
  ScalarKernels().correctRow(l + c, mapped, key, gain + c, bytes + 3 * c, w - c);
}

}  // namespace

const ColorKernels& Avx2Kernels() {
  static const ColorKernels k{LuminanceRow, CorrectRow};
  return k;
}

}  // namespace quarra::color_kernels
