#pragma once
// The row loops of ColorCorrection (luminance, correction) in a scalar form and an AVX2 form
// compiled with a function target attribute (taken when os::CpuFeatures reports
// AVX2). Both do the same IEEE operations in the same order, so their results are
// identical.
namespace quarra::color_kernels {

struct ColorKernels {
  // l[c] = (0.299 r + 0.587 g + 0.114 b) / 255 for the w pixels (3 bytes each) of a
  // row; `rgb` may be read up to 4 bytes beyond the row when more bytes follow it.
  void (*luminanceRow)(const unsigned char* rgb, float* l, int w, bool moreFollow);
  // For the w pixels of a row with luminance l: gain[c] = l[c] > 1e-6 ?
  // mapped[entry(l[c] + key)] / l[c] : 0, entry(x) = truncate(min(max(1000 x, 0),
  // 2000)); then each of the 3 w channel bytes ch becomes truncate(min(max(((ch + Y)
  // G + ch - Y) / 2, 0), 255)) with G the pixel's gain and Y = 255 l.
  void (*correctRow)(const float* l, const float* mapped, float key, float* gain, unsigned char* bytes, int w);
};

const ColorKernels& ScalarKernels();
const ColorKernels& Avx2Kernels();
// The form for this processor.
const ColorKernels& BestKernels();

}  // namespace quarra::color_kernels
