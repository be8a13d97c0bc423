/*
 * Checks the CPU ridge filter against a plain double-precision convolution, against itself at
 * single and combined scales, and against its own vector forms. Scene builds raw values, Enhance
 * runs them through a fresh filter object, and Reference computes the expected result pixel by
 * pixel. Further tests cover uniform, tiny, empty and rejected input. The last test forces the CPU
 * feature bits before each run, so one processor can exercise several kernel tables.
 */
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/enhancement/ScaleKernels.h"
#include "platform/Os.h"

namespace quarra {
namespace {

// Owns a test image filled row by row from a vector. The vector must not hold more than width *
// height values, because the copy runs to the vector's end and not to the image's.
struct Image {
  TImage<float, 2> image;
  Image(int width, int height, const std::vector<float>& values) {
    image.Allocate({width, height}, {1.0f, 1.0f});
    std::copy(values.begin(), values.end(), image.GetData());
  }
  std::vector<float> Values() const { return {image.GetData(), image.GetData() + image.GetElementCount()}; }
};

// Run writes its result over the input image, so the output is read back from the same object. The
// two size checks make sure that the internal stretch to double height has been undone. Each call
// builds a new filter, so no state carries over from one call to the next.
std::vector<float> Enhance(std::vector<float> sigmas, int width, int height, const std::vector<float>& values,
                           bool adaptive = false, EnhanceParam param = {0.4f, 0, 7}) {
  Image in(width, height, values);
  ImageProcessing_CPU cpu(sigmas);
  EXPECT_TRUE(cpu.Init({width, height}, 2));
  EXPECT_TRUE(cpu.Run({&in.image}, {param}, adaptive));
  EXPECT_EQ(in.image.GetDim(0), width);
  EXPECT_EQ(in.image.GetDim(1), height);
  return in.Values();
}

// Stripes, a dark line and some texture: every kind of curvature.
std::vector<float> Scene(int width, int height) {
  std::vector<float> v(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double value = 40.0 + 10.0 * std::sin(0.7 * x + 0.3 * y);
      // The stripe centres lie between pixels, so the peaks are not symmetric on the grid. Images
      // narrower than about 25 columns hardly see the second stripe.
      value += 150.0 * std::exp(-(x - 9.3) * (x - 9.3) / 3.0) + 120.0 * std::exp(-(x - 30.6) * (x - 30.6) / 8.0);
      // The dark line can push values just below zero: at x = 20, y = 10 the sum is about 40 - 9.6
      // - 35 = -4.6.
      value -= 35.0 * std::exp(-(x - 20.0) * (x - 20.0) / 2.0);
      v[static_cast<std::size_t>(y) * width + x] = static_cast<float>(value);
    }
  return v;
}

// The filter written out directly: stretched image, 2-D convolution with the outer
// products of the taps and mirrored borders, ridge response, all in double.
std::vector<double> Reference(const std::vector<float>& sigmas, int W, int H, const std::vector<float>& raw,
                              const std::vector<float>& contrast, int contrastWidth) {
  const int H2 = 2 * H;
  // Border pixels are repeated: -1 maps to 0 and n to n - 1. It reflects only once, so the tap
  // radius must not exceed W or H2.
  auto mirror = [](int i, int n) { return i < 0 ? -i - 1 : (i > n - 1 ? 2 * n - 1 - i : i); };
  std::vector<double> best(static_cast<std::size_t>(W) * H2, 0.0);
  for (float sigma : sigmas) {
    ScaleKernels k;
    MakeScaleKernels(sigma, k);
    const int r = k.taps / 2;
    for (int y = 0; y < H2; ++y)
      for (int x = 0; x < W; ++x) {
        double dyy = 0, dxy = 0, dxx = 0;
        for (int by = 0; by < k.taps; ++by)
          for (int bx = 0; bx < k.taps; ++bx) {
            // Mirroring happens in stretched rows, and only then does halving give the raw row.
            // With H = 9, stretched row 18 mirrors to 17 and reads raw row 8.
            const double u = raw[static_cast<std::size_t>(mirror(y + by - r, H2) / 2) * W + mirror(x + bx - r, W)];
            // The first factor runs down the column and the second along the row, so dyy pairs the
            // second derivative in by with smoothing in bx, and dxx the reverse.
            dyy += u * k.secondDerivative[by] * k.gauss[bx];
            dxy += u * k.firstDerivative[by] * k.firstDerivative[bx];
            dxx += u * k.gauss[by] * k.secondDerivative[bx];
          }
        // Second derivatives shrink as the scale grows; multiplying by sigma squared makes
        // responses of different scales comparable, which the maximum below relies on.
        const double s2 = double(sigma) * sigma;
        const double a = s2 * dyy, b = s2 * dxy, c = s2 * dxx;
        const double A = (a + c) / 2, B = std::sqrt((a - c) * (a - c) / 4 + b * b);
        double l1 = A + B, l2 = A - B;
        if (std::fabs(l1) > std::fabs(l2)) std::swap(l1, l2);
        if (l2 >= 0) continue;
        // A contrastWidth of 0 means one global value in contrast[0]. Otherwise there is one entry
        // per raw row and per two columns; x / 2 is not clamped, so W must be even here.
        const double C = contrastWidth ? contrast[(y / 2) * contrastWidth + x / 2] : contrast[0];
        const double v = (1 - std::exp(-(l1 * l1 + l2 * l2) / C)) * std::exp(-(l1 / l2) * (l1 / l2) / 8) * 255;
        double& o = best[static_cast<std::size_t>(y) * W + x];
        o = std::max(o, v);
      }
  }
  std::vector<double> out(static_cast<std::size_t>(W) * H);
  // Only the even stretched rows are kept, not an average of each pair: raw row 3 comes from
  // stretched row 6.
  for (int i = 0; i < H; ++i)
    for (int x = 0; x < W; ++x) out[static_cast<std::size_t>(i) * W + x] = best[static_cast<std::size_t>(2 * i) * W + x];
  return out;
}

// Largest absolute error over all pixels; want must be at least as long as got.
double MaxDifference(const std::vector<float>& got, const std::vector<double>& want) {
  double worst = 0.0;
  for (std::size_t q = 0; q < got.size(); ++q) worst = std::max(worst, std::fabs(got[q] - want[q]));
  return worst;
}

TEST(ImageProcessingCPU, GlobalRunMatchesDirectConvolution) {
  const int W = 41, H = 9;
  const auto scene = Scene(W, H);
  Image raw(W, H, scene);
  float contrast = 0.0f;
  ComputeGlobalContrast(raw.image, 5, 0.4f, contrast);
  const auto want = Reference({2.0f, 4.0f}, W, H, scene, {contrast}, 0);
  const auto got = Enhance({2.0f, 4.0f}, W, H, scene);
  EXPECT_LT(MaxDifference(got, want), 1e-4);
  // Guards against an empty agreement: two all-zero results would also pass the comparison above.
  EXPECT_GT(*std::max_element(got.begin(), got.end()), 100.0f);
}

TEST(ImageProcessingCPU, AdaptiveRunMatchesDirectConvolution) {
  // The even width gives exactly W / 2 = 20 contrast columns, so Reference stays inside its
  // contrast rows.
  const int W = 40, H = 10;
  const auto scene = Scene(W, H);
  Image raw(W, H, scene);
  TImage<float, 2> local;
  local.Allocate({W / 2, H}, {1.0f, 1.0f});
  ASSERT_TRUE(ComputeBlockContrast(raw.image, local, 5, 0.4f, 20));
  const std::vector<float> contrast(local.GetData(), local.GetData() + local.GetElementCount());
  const auto want = Reference({2.0f}, W, H, scene, contrast, W / 2);
  const auto got = Enhance({2.0f}, W, H, scene, true, {0.4f, 20, 5});
  EXPECT_LT(MaxDifference(got, want), 1e-4);
}

TEST(ImageProcessingCPU, ScalesCombineByMaximum) {
  const int W = 41, H = 9;
  const auto scene = Scene(W, H);
  const auto small = Enhance({2.0f}, W, H, scene);
  const auto large = Enhance({4.0f}, W, H, scene);
  const auto both = Enhance({2.0f, 4.0f}, W, H, scene);
  for (std::size_t q = 0; q < both.size(); ++q) {
    ASSERT_GE(small[q], 0.0f);
    // The equality is exact on purpose: a scale's response must not depend on which other scales
    // run beside it.
    ASSERT_EQ(both[q], std::max(small[q], large[q])) << q;
  }
}

TEST(ImageProcessingCPU, DarkLineKeepsTheOtherScalesValue) {
  // A narrow valley in the middle of a broad ridge: the small scale sees only the
  // valley (both second derivatives >= 0), the large one the ridge.
  const int W = 41, H = 9;
  // Both exponents have the form x² / (2 s²), so the ridge has s = 5 columns and the valley s =
  // 0.8. At column 20 the value is 150 - 200 = -50.
  std::vector<float> v(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      v[y * W + x] = static_cast<float>(150.0 * std::exp(-(x - 20) * (x - 20) / 50.0) -
                                        200.0 * std::exp(-(x - 20) * (x - 20) / 1.28));
  const auto small = Enhance({2.0f}, W, H, v);
  const auto large = Enhance({4.0f}, W, H, v);
  const auto both = Enhance({2.0f, 4.0f}, W, H, v);
  for (int y = 0; y < H; ++y) {
    const int q = y * W + 20;
    // Exactly zero, not merely small: where the dominant curvature is not negative, the ridge step
    // leaves the output untouched.
    EXPECT_EQ(small[q], 0.0f) << y;
    EXPECT_GT(large[q], 1.0f) << y;
    EXPECT_EQ(both[q], large[q]) << y;
  }
}

TEST(ImageProcessingCPU, UniformImages) {
  const int W = 30, H = 7;
  // A black image has no curvature anywhere.
  for (float v : Enhance({2.0f, 4.0f}, W, H, std::vector<float>(W * H, 0.0f))) ASSERT_EQ(v, 0.0f);
  // A bright uniform image answers one value everywhere: the mirrored borders add no
  // edges of their own.
  const auto out = Enhance({2.0f, 4.0f}, W, H, std::vector<float>(W * H, 100.0f));
  // Compares with the first pixel and not with zero, since only evenness across the image is
  // required here.
  for (float v : out) ASSERT_NEAR(v, out[0], 1e-3f);
}

TEST(ImageProcessingCPU, RunEdgeCases) {
  ImageProcessing_CPU cpu(std::vector<float>{2.0f});
  EXPECT_TRUE(cpu.Run({}, {}, false));
  Image tiny(3, 2, {10, 200, 10, 10, 200, 10});
  // An image without pixels counts as present, so a run that includes it must still succeed; only
  // a null pointer is refused.
  Image empty(0, 0, {});
  // Taps reach further than the image is wide: they reflect again and again.
  EXPECT_TRUE(cpu.Run({&tiny.image, &empty.image}, {{0.4f, 0, 7}, {0.4f, 0, 7}}, false));
  for (float v : tiny.Values()) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 255.0f);
  EXPECT_TRUE(cpu.Run({&tiny.image}, {{0.4f, 5, 3}}, true));
  // Two images with a single parameter entry must be refused.
  EXPECT_FALSE(cpu.Run({&tiny.image, &tiny.image}, {{0.4f, 0, 7}}, false));
  EXPECT_FALSE(cpu.Run({nullptr}, {{0.4f, 0, 7}}, false));
}

// The eight-lane forms against the scalar one, forced through the feature bits, on
// sizes that leave a tail of columns after the four-vector and the one-vector steps,
// and on several blocks of rows, the last ending inside the image:
// the AVX passes give the same bits, the AVX2 exponentials stay within a few units in
// the last place of 255.
TEST(ImageProcessingCPU, VectorFormsMatchTheScalarOneOnOddSizes) {
  // Width 53 splits into 32 + 8 + 8 + 5 and so passes through every loop of the vector kernels;
  // width 1 runs the scalar tail alone, and 130 leaves two columns after four wide steps.
  struct Size {
    int width, height;
  } sizes[] = {{37, 23}, {9, 5}, {130, 41}, {1, 7}, {17, 3}, {53, 70}};
  float worst = 0.0f;
  for (const Size size : sizes)
    for (const bool adaptive : {false, true}) {
      const std::vector<float> scene = Scene(size.width, size.height);
      const EnhanceParam param{0.4f, 5, 3};
      // The override comes before Enhance builds its filter, so the forced bits hold for both
      // construction and Run.
      os::OverrideCpuFeaturesForTesting(0);
      const std::vector<float> scalar = Enhance({2.0f, 4.0f}, size.width, size.height, scene, adaptive, param);
      // Asks the processor itself, because the feature bits have just been overridden; forcing a
      // form that the processor lacks would execute an illegal instruction.
      if (__builtin_cpu_supports("avx")) {
        os::OverrideCpuFeaturesForTesting(1);
        EXPECT_EQ(Enhance({2.0f, 4.0f}, size.width, size.height, scene, adaptive, param), scalar)
            << size.width << "x" << size.height << " adaptive " << adaptive;
      }
      if (__builtin_cpu_supports("avx2")) {
        // Sets the AVX2 bit together with the AVX bit, as a real processor with AVX2 would report.
        os::OverrideCpuFeaturesForTesting(3);
        const std::vector<float> wide = Enhance({2.0f, 4.0f}, size.width, size.height, scene, adaptive, param);
        ASSERT_EQ(wide.size(), scalar.size());
        for (std::size_t q = 0; q < wide.size(); ++q) {
          worst = std::max(worst, std::fabs(wide[q] - scalar[q]));
          // Floats between 128 and 256 are about 1.5e-5 apart, so the tolerance allows roughly 13
          // steps near 255.
          ASSERT_NEAR(wide[q], scalar[q], 2e-4f) << size.width << "x" << size.height << " pixel " << q;
        }
      }
    }
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
  RecordProperty("avx2_worst_difference", std::to_string(worst));
}

}  // namespace
}  // namespace quarra
