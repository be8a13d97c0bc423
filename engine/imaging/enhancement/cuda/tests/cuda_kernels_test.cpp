// The CUDA kernels' arithmetic run on the host: every thread of every launch, on the
// device buffer layout, compared with the CPU back-end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/imaging/enhancement/cuda/CUDAKernels.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/ScaleKernels.h"

namespace quarra {
namespace {

using namespace quarra::cuda;

// Runs `body` for every thread of a 16 x 16 launch covering width x height, the
// threads past the edges included.
template <typename Body>
void LaunchImage(int width, int height, Body body) {
  const int gx = (width + kBlockSide - 1) / kBlockSide;
  const int gy = (height + kBlockSide - 1) / kBlockSide;
  for (int by = 0; by < gy; ++by)
    for (int bx = 0; bx < gx; ++bx)
      for (int ty = 0; ty < kBlockSide; ++ty)
        for (int tx = 0; tx < kBlockSide; ++tx) body(bx * kBlockSide + tx, by * kBlockSide + ty);
}

// One thread per row, blocks of 16 x 1.
template <typename Body>
void LaunchRows(int height, Body body) {
  for (int b = 0; b < (height + kBlockSide - 1) / kBlockSide; ++b)
    for (int t = 0; t < kBlockSide; ++t) body(b * kBlockSide + t);
}

// What one stream of the CUDA back-end computes for one image. Device buffers start
// as NaN, so that any element no thread writes shows in the result.
std::vector<float> Emulate(const TImage<float, 2>& image, const EnhanceParam& p, bool adaptive,
                           const std::vector<float>& sigmas) {
  const int w = image.GetDim(0);
  const int h = image.GetDim(1);
  const int h2 = 2 * h;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::size_t raw = static_cast<std::size_t>(w) * h;
  std::vector<float> input(image.GetData(), image.GetData() + raw), result(raw, nan);
  std::vector<float> param(static_cast<std::size_t>(w / 2) * h, nan), stretched(2 * raw, nan);
  std::vector<float> rows(6 * raw, nan), hessian(6 * raw, nan), accumulator(2 * raw, 0.0f);

  float contrast = 0.0f;
  if (adaptive)
    LaunchRows(h, [&](int row) {
      BlockContrastRow(p.smoothFactor, p.rangeLimit, p.templateSize, w / 2, h, input.data(), param.data(), row);
    });
  else
    ComputeGlobalContrast(image, 5, p.smoothFactor, contrast);
  LaunchImage(w, h, [&](int x, int y) { UpSamplePixel(input.data(), w, h, stretched.data(), x, y); });
  for (float sigma : sigmas) {
    ScaleKernels k;
    MakeScaleKernels(sigma, k);
    const float* g = k.gauss.data();
    const float* g1 = k.firstDerivative.data();
    const float* g2 = k.secondDerivative.data();
    LaunchImage(w, h2, [&](int x, int y) { RowTaps(stretched.data(), w, h2, g, g1, g2, k.taps, rows.data(), x, y); });
    LaunchImage(w, h2, [&](int x, int y) { ColumnTaps(rows.data(), w, h2, g, g1, g2, k.taps, hessian.data(), x, y); });
    LaunchImage(w, h2, [&](int x, int y) {
      RidgePixel(hessian.data(), adaptive ? param.data() : nullptr, contrast, w, h2, k.sigma, accumulator.data(), x, y);
    });
  }
  LaunchImage(w, h, [&](int x, int y) { DownSamplePixel(accumulator.data(), w, h, result.data(), x, y); });
  return result;
}

// Bright stripes a few pixels wide across a ramp, with values the histograms do not
// count (below 0 and 255 or more) sprinkled in.
void StripeImage(TImage<float, 2>& image, int w, int h, unsigned seed) {
  ASSERT_TRUE(image.Allocate({w, h}, {1.0f, 1.0f}));
  unsigned state = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const float noise = static_cast<float>(state >> 24) / 32.0f;
      float v = 60.0f + 0.2f * y + 120.0f * std::pow(std::max(0.0f, std::cos(0.7f * x + 0.04f * y)), 4.0f) + noise;
      if ((state >> 8) % 97 == 0) v = 300.0f;
      if ((state >> 8) % 101 == 0) v = -0.5f;
      image.GetData()[y * w + x] = v;
    }
}

TEST(CudaKernelsOnHost, EnhancementMatchesTheCpuBackEnd) {
  struct Case {
    int w, h;
    EnhanceParam p;
  };
  // Odd sizes leave partial blocks; 5 and 6 columns are narrower than the widest
  // kernel, whose taps then reflect more than once. The adaptive mode takes even
  // widths only.
  const Case cases[] = {{64, 32, {0.3f, 30, 8}}, {37, 23, {0.4f, 10, 3}}, {38, 23, {0.4f, 10, 3}},
                        {5, 3, {0.3f, 30, 2}},   {6, 3, {0.3f, 30, 2}},   {544, 240, {0.25f, 20, 10}}};
  const std::vector<float> sigmas = {2.0f, 4.0f};
  for (const Case& c : cases) {
    for (bool adaptive : {false, true}) {
      if (adaptive && c.w % 2) continue;
      SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (adaptive ? " adaptive" : " global"));
      TImage<float, 2> image;
      StripeImage(image, c.w, c.h, static_cast<unsigned>(c.w * 131 + c.h));
      const std::vector<float> device = Emulate(image, c.p, adaptive, sigmas);

      ImageProcessing_CPU cpu(sigmas);
      ASSERT_TRUE(cpu.Run({&image}, {c.p}, adaptive));
      float peak = 0.0f;
      int mismatches = 0;
      for (std::size_t i = 0; i < device.size(); ++i) {
        const float ref = image.GetData()[i];
        peak = std::max(peak, ref);
        if (!(std::fabs(device[i] - ref) <= 1e-4f * std::max(std::fabs(ref), 1.0f)) && mismatches++ < 5)
          ADD_FAILURE() << "pixel " << i << ": device " << device[i] << ", cpu " << ref;
      }
      EXPECT_EQ(mismatches, 0);
      // A comparison of empty images would prove nothing.
      if (c.w >= 16) {
        EXPECT_GT(peak, 100.0f);
      }
    }
  }
}

TEST(CudaKernelsOnHost, SamplingIsExactAndVectorAddAdds) {
  const int w = 19, h = 7;
  std::vector<float> raw(w * h), stretched(2 * w * h, -1.0f), back(w * h, -1.0f);
  for (int i = 0; i < w * h; ++i) raw[i] = 0.1f * i + 1.0f / 3.0f;
  LaunchImage(w, h, [&](int x, int y) { UpSamplePixel(raw.data(), w, h, stretched.data(), x, y); });
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(stretched[y * w + x], raw[(y / 2) * w + x]) << x << "," << y;
  // Odd stretched rows are not read back.
  for (int y = 1; y < 2 * h; y += 2) std::fill_n(stretched.begin() + y * w, w, -7.0f);
  LaunchImage(w, h, [&](int x, int y) { DownSamplePixel(stretched.data(), w, h, back.data(), x, y); });
  EXPECT_EQ(back, raw);

  // Two blocks of 256 threads over 500 elements: the last threads write nothing.
  const int n = 500;
  std::vector<float> a(512), b(512), c(512, -1.0f);
  for (int i = 0; i < 512; ++i) {
    a[i] = static_cast<float>(i * 37 % 32768) / 32767.0f;
    b[i] = static_cast<float>(i * 91 % 32768) / 32767.0f;
  }
  for (int block = 0; block < 2; ++block)
    for (int t = 0; t < 256; ++t) VectorAddElement(a.data(), b.data(), c.data(), n, block * 256 + t);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(c[i], i < n ? a[i] + b[i] : -1.0f) << i;
}

}  // namespace
}  // namespace quarra
