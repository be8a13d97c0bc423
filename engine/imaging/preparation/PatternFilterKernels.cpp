// Scalar forms of the float row kernels: the reference the AVX forms must match, and
// the path on processors without AVX.
#include "engine/imaging/preparation/PatternFilterKernels.h"
#include "engine/imaging/preparation/WindowRow.h"

namespace quarra::pattern_kernels {
namespace {

// A tie, or a comparison with NaN, returns a. The AVX forms order their operands to make the same
// choice.
inline float Max(float a, float b) { return a < b ? b : a; }
inline float Min(float a, float b) { return b < a ? b : a; }

void SuppressPair(float* a, float* b, std::size_t n, float factor) {
  for (std::size_t i = 0; i < n; ++i) {
    // Both values are copied first, since a[i] and b[i] are overwritten below.
    const float va = a[i], vb = b[i];
    float na = 0.0f, nb = 0.0f;
    // The strict comparisons clear both pixels on a tie, whatever the factor is. With factor 0.5,
    // 20 against 10 leaves 15 and 0, but 10 against 10 leaves 0 and 0.
    if (vb < va) na = Max(va - vb * factor, 0.0f);
    if (va < vb) nb = Max(vb - va * factor, 0.0f);
    a[i] = na < 4.0f ? 0.0f : na;
    b[i] = nb < 4.0f ? 0.0f : nb;
  }
}

void SubtractClip(float* a, const float* d, std::size_t n, float factor) {
  for (std::size_t i = 0; i < n; ++i) {
    // A negative t needs no clamp of its own, as it fails the test against 3.
    const float t = a[i] - d[i] * factor;
    a[i] = t >= 3.0f ? t : 0.0f;
  }
}

void ZeroWhereBelow(float* a, const float* o, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (o[i] < 3.0f) a[i] = 0.0f;
}

void AddSaturated(float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) a[i] = Min(a[i] + b[i], 255.0f);
}

}  // namespace

const FloatKernels& ScalarKernels() {
  static const FloatKernels k{WindowRow<float, Max>, WindowRow<float, Min>, SuppressPair,
                              SubtractClip,          ZeroWhereBelow,        AddSaturated};
  return k;
}

}  // namespace quarra::pattern_kernels
