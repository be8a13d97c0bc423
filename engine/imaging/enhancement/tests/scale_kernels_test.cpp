/*
 * Checks the size, tap positions and values of the Gaussian and derivative kernels that
 * MakeScaleKernels fills in. Positions are inferred from the ratio of a derivative to the Gaussian
 * at the same tap.
 */
#include "engine/imaging/enhancement/ScaleKernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarra {
namespace {

struct KernelCase {
  float sigma;
  int taps;
  // Position of tap 0, which is -2 sigma in each case; the taps then step by 1.
  float firstX;
};

TEST(ScaleKernels, TapCountsAndPositions) {
  for (const KernelCase& c : {KernelCase{2.0f, 9, -4.0f}, KernelCase{1.5f, 7, -3.0f}, KernelCase{1.2f, 7, -2.4f},
                              KernelCase{4.0f, 17, -8.0f}}) {
    SCOPED_TRACE(c.sigma);
    ScaleKernels k;
    MakeScaleKernels(c.sigma, k);
    ASSERT_EQ(k.taps, c.taps);
    ASSERT_EQ(k.gauss.size(), static_cast<std::size_t>(c.taps));
    ASSERT_EQ(k.firstDerivative.size(), k.gauss.size());
    ASSERT_EQ(k.secondDerivative.size(), k.gauss.size());
    EXPECT_EQ(k.sigma, c.sigma);
    // G' = -x / sigma^2 * G recovers each tap's position.
    const float s2 = c.sigma * c.sigma;
    for (int t = 0; t < c.taps; ++t) {
      const float x = c.firstX + static_cast<float>(t);
      EXPECT_NEAR(k.firstDerivative[t], -x / s2 * k.gauss[t], 1e-6f) << t;
      EXPECT_NEAR(k.secondDerivative[t], (x * x / (s2 * s2) - 1.0f / s2) * k.gauss[t], 1e-6f) << t;
    }
    // With sigma 1.2 the seven taps run from -2.4 to 3.6, so the ends differ. The other kernels
    // end at the mirror of their start, such as -4 to 4.
    const bool symmetric = c.sigma != 1.2f;
    EXPECT_EQ(k.gauss.front() == k.gauss.back(), symmetric);
  }
}

TEST(ScaleKernels, SigmaTwoValues) {
  ScaleKernels k;
  MakeScaleKernels(2.0f, k);
  // Tap 4 lies at x = 0, where G is 1 / (sigma * sqrt(2 pi)). The taps are thus plain samples, not
  // rescaled to sum to 1.
  const float centre = static_cast<float>(1.0 / (2.0 * std::sqrt(2.0 * M_PI)));
  EXPECT_NEAR(k.gauss[4], centre, 1e-6f);
  EXPECT_NEAR(k.gauss[4], 0.19947f, 1e-5f);
  EXPECT_FLOAT_EQ(k.secondDerivative[4], -k.gauss[4] / 4.0f);
  EXPECT_GT(k.firstDerivative[0], 0.0f);
  EXPECT_EQ(k.firstDerivative[4], 0.0f);
  EXPECT_LT(k.firstDerivative[8], 0.0f);
  for (int t = 0; t < 9; ++t) {
    EXPECT_FLOAT_EQ(k.firstDerivative[t], -k.firstDerivative[8 - t]) << t;
    EXPECT_FLOAT_EQ(k.gauss[t], k.gauss[8 - t]) << t;
  }
}

TEST(ScaleKernels, RemadeKernelsLoseTheOldTaps) {
  ScaleKernels k;
  MakeScaleKernels(4.0f, k);
  // Reuses a kernel that held 17 taps: appending to the old values would give 24.
  MakeScaleKernels(1.5f, k);
  EXPECT_EQ(k.taps, 7);
  EXPECT_EQ(k.gauss.size(), 7u);
}

}  // namespace
}  // namespace quarra
