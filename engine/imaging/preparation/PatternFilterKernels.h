#pragma once
// Row kernels of the float pattern filters, in a scalar form and an AVX form compiled
// with a function target attribute (the rest of the library stays baseline x86-64).
// The AVX forms may only be called when the processor has AVX. Both forms compute the
// same IEEE operations in the same order, so their results are identical.
#include <cstddef>

namespace quarra::pattern_kernels {

struct FloatKernels {
  // out[c] = max (or min) over the 3 by 3 window for 1 <= c <= w - 2; out[0] and
  // out[w - 1] are mid's own pixels.
  void (*dilateRow)(const float* up, const float* mid, const float* down, float* out, int w);
  void (*erodeRow)(const float* up, const float* mid, const float* down, float* out, int w);
  void (*suppressPair)(float* a, float* b, std::size_t n, float factor);
  // t = a - d * factor; a = t >= 3 ? t : 0.
  void (*subtractClip)(float* a, const float* d, std::size_t n, float factor);
  // a = 0 where o < 3.
  void (*zeroWhereBelow)(float* a, const float* o, std::size_t n);
  void (*addSaturated)(float* a, const float* b, std::size_t n);
};

const FloatKernels& ScalarKernels();
const FloatKernels& AvxKernels();

}  // namespace quarra::pattern_kernels
