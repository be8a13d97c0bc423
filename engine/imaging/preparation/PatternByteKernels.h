#pragma once
// Row kernels of the fused pattern preparation (PrepareForEnhancement), on
// bytes: the pattern values are whole numbers from 0 to 255 at every step, so
// byte arithmetic gives exactly what the float filters give with a factor of 1.
// A scalar form and an AVX2 form compiled with a function target attribute
// (taken when os::CpuFeatures reports AVX2); both give identical results.
#include <cstdint>

namespace quarra::pattern_kernels {

struct ByteKernels {
  // out[c] = max (or min) over the 3 by 3 window for 1 <= c <= w - 2; out[0]
  // and out[w - 1], and every pixel of a row narrower than 3, are mid's own.
  void (*dilateRow)(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                    int w);
  void (*erodeRow)(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out, int w);
  // The brighter of a and b keeps its excess over the other, the other 0;
  // excesses below 4 become 0.
  void (*suppressPair)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* outA, std::uint8_t* outB, int n);
  // out = t >= 3 ? t : 0 with t = max(a - d, 0); out may be a.
  void (*subtractClip)(const std::uint8_t* a, const std::uint8_t* d, std::uint8_t* out, int n);
  // out = min(keep(s, o) + keep(t, p), 255) with keep(x, m) = m < 3 ? 0 : x.
  void (*addKept)(const std::uint8_t* s, const std::uint8_t* o, const std::uint8_t* t, const std::uint8_t* p,
                  std::uint8_t* out, int n);
  // out[i] = table[in[i]] (a table of 256 entries).
  void (*lookup)(const std::uint8_t* in, const float* table, float* out, int n);
  // out[i] = in[n - 1 - i]; the two do not overlap.
  void (*reverse)(const std::uint8_t* in, std::uint8_t* out, int n);
};

const ByteKernels& ScalarByteKernels();
const ByteKernels& Avx2ByteKernels();
// The form for this processor.
const ByteKernels& BestByteKernels();

}  // namespace quarra::pattern_kernels
