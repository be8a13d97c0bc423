// Scalar form of the colour row kernel: the reference of the AVX2 form, and the path
// on processors without AVX2.
#include "engine/imaging/preparation/ColorKernels.h"

#include <algorithm>

#include "platform/Os.h"

namespace quarra::color_kernels {
namespace {

void LuminanceRow(const unsigned char* rgb, float* l, int w, bool) {
  for (int c = 0; c < w; ++c) {
    const unsigned char* p = rgb + 3 * c;
    l[c] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
  }
}

void CorrectRow(const float* l, const float* mapped, float key, float* gain, unsigned char* bytes, int w) {
  for (int c = 0; c < w; ++c) {
    // Divided whatever l is, and kept only for a lit pixel: no branch.
    const float lit = mapped[int(std::min(std::max(1000.0f * (l[c] + key), 0.0f), 2000.0f))] / l[c];
    gain[c] = l[c] > 1e-6f ? lit : 0.0f;
  }
  // Each channel c becomes ((c + Y) G + c - Y) / 2 with Y = 255 L; dim pixels whose
  // gain rounds to 0 would go below black and are held at 0.
#pragma omp simd
  for (int j = 0; j < 3 * w; ++j) {
    const float G = gain[j / 3];
    const float y = 255.0f * l[j / 3];
    const float ch = float(bytes[j]);
    const float v = ((ch + y) * G + ch - y) * 0.5f;
    bytes[j] = static_cast<unsigned char>(int(std::min(std::max(v, 0.0f), 255.0f)));
  }
}

}  // namespace

const ColorKernels& ScalarKernels() {
  static const ColorKernels k{LuminanceRow, CorrectRow};
  return k;
}

const ColorKernels& BestKernels() { return (os::CpuFeatures() & 2) ? Avx2Kernels() : ScalarKernels(); }

}  // namespace quarra::color_kernels
