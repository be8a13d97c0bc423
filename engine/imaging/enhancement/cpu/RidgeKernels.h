#pragma once
// The inner loops of the CPU ridge filter, in a scalar and eight-lane forms. The row
// and column passes of every form sum each output in the same order (tap 0 first, a
// product then an add, no fused multiply-add), so they give bit-identical results.
// The ridge response of the AVX2 form evaluates its exponentials with a polynomial of
// its own (within a few units in the last place of the C library's), the others with
// std::exp. The AVX form is taken when the processor reports AVX, the AVX2 form when
// it reports AVX2.
namespace quarra::ridge {

// The ridge constant: how fast the response falls as a pixel looks less like a line.
inline constexpr float kBeta = 8.0f;

struct RowKernels {
  // Along one row: out_k[j] = sum over b of padded[j + b] * kernel_k[b], for the
  // smoothing (k = 0), first (1) and second (2) derivative taps. `padded` holds
  // width + taps - 1 values.
  void (*rowPass)(const float* padded, const float* g0, const float* g1, const float* g2, int taps, int width,
                  float* out0, float* out1, float* out2);
  // Down the columns: out_k[j] = sum over b of rows_k[b][j] * kernel_k[b].
  void (*columnPass)(const float* const* rows0, const float* const* rows1, const float* const* rows2,
                     const float* k0, const float* k1, const float* k2, int taps, int width, float* out0,
                     float* out1, float* out2);
  // The ridge response of one row from its Hessian (dyy, dxy, dxx) at scale sigma²,
  // kept where it is above out[j]. The contrast is contrastRow[min(j / 2,
  // contrastWidth - 1)], or `global` when contrastRow is null. Bright lines come out
  // near 255, flat areas and dark lines at 0 (out unchanged).
  void (*ridge)(const float* dyy, const float* dxy, const float* dxx, float sigma2, const float* contrastRow,
                int contrastWidth, float global, int width, float* out);
};

const RowKernels& ScalarKernels();
const RowKernels& AvxKernels();
const RowKernels& Avx2Kernels();
// The form for this processor (os::CpuFeatures).
const RowKernels& BestKernels();

// The scalar forms that the vector ones run on a row's last columns: the column pass
// over columns [first, width) and the ridge response.
void ColumnPassScalar(const float* const* rows0, const float* const* rows1, const float* const* rows2,
                      const float* k0, const float* k1, const float* k2, int taps, int first, int width, float* out0,
                      float* out1, float* out2);
void RidgeScalar(const float* dyy, const float* dxy, const float* dxx, float sigma2, const float* contrastRow,
                 int contrastWidth, float global, int width, float* out);

}  // namespace quarra::ridge
