/*
 * Computes the ridge filter's inner loops one pixel at a time and picks the kernel table for the
 * running processor. The row and column passes each reduce a window of taps to three sums per
 * pixel, and the ridge step turns the resulting second derivatives into one response, merged into
 * the output by maximum. RidgeScalar and ColumnPassScalar sit outside the unnamed namespace
 * because the vector kernels finish a row's leftover columns with them.
 */
#include "engine/imaging/enhancement/cpu/RidgeKernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Os.h"

namespace quarra::ridge {

void RidgeScalar(const float* dyy, const float* dxy, const float* dxx, float sigma2, const float* contrastRow,
                 int contrastWidth, float global, int width, float* out) {
  for (int j = 0; j < width; ++j) {
    const float a = sigma2 * dyy[j];
    const float b = sigma2 * dxy[j];
    const float c = sigma2 * dxx[j];
    const float A = (a + c) * 0.5f;
    const float B = std::sqrt((a - c) * (a - c) * 0.25f + b * b);
    float l1 = A + B;
    float l2 = A - B;
    // After the swap |l1| <= |l2|, so the ratio below stays within -1..1. With a = -10 and b = c =
    // 0, A = -5 and B = 5 give l1 = 0 and l2 = -10: a perfect line, whose second factor is the
    // full 255.
    if (std::fabs(l1) > std::fabs(l2)) std::swap(l1, l2);
    // The negated test also skips NaN, and it keeps a zero l2 from reaching the division.
    if (!(l2 < 0.0f)) continue;
    const float C = contrastRow ? contrastRow[std::min(j / 2, contrastWidth - 1)] : global;
    const float ratio = l1 / l2;
    const float v = (1.0f - std::exp(-(l1 * l1 + l2 * l2) / C)) * (std::exp(-(ratio * ratio) / kBeta) * 255.0f);
    if (v > out[j]) out[j] = v;
  }
}

void ColumnPassScalar(const float* const* rows0, const float* const* rows1, const float* const* rows2,
                      const float* k0, const float* k1, const float* k2, int taps, int first, int width, float* out0,
                      float* out1, float* out2) {
  for (int j = first; j < width; ++j) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    for (int b = 0; b < taps; ++b) {
      s0 += rows0[b][j] * k0[b];
      s1 += rows1[b][j] * k1[b];
      s2 += rows2[b][j] * k2[b];
    }
    out0[j] = s0;
    out1[j] = s1;
    out2[j] = s2;
  }
}

namespace {

void RowPassScalar(const float* padded, const float* g0, const float* g1, const float* g2, int taps, int width,
                   float* out0, float* out1, float* out2) {
  for (int j = 0; j < width; ++j) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    for (int b = 0; b < taps; ++b) {
      const float v = padded[j + b];
      s0 += v * g0[b];
      s1 += v * g1[b];
      s2 += v * g2[b];
    }
    out0[j] = s0;
    out1[j] = s1;
    out2[j] = s2;
  }
}

void ColumnPassAll(const float* const* rows0, const float* const* rows1, const float* const* rows2, const float* k0,
                   const float* k1, const float* k2, int taps, int width, float* out0, float* out1, float* out2) {
  ColumnPassScalar(rows0, rows1, rows2, k0, k1, k2, taps, 0, width, out0, out1, out2);
}

}  // namespace

const RowKernels& ScalarKernels() {
  static const RowKernels kernels{RowPassScalar, ColumnPassAll, RidgeScalar};
  return kernels;
}

const RowKernels& BestKernels() {
  // AVX2 goes first: a processor that has it also has AVX and would otherwise stop at the AVX
  // table.
  if (os::CpuFeatures() & 2) return Avx2Kernels();
  return os::HasAvx() ? AvxKernels() : ScalarKernels();
}

}  // namespace quarra::ridge
