/*
 * Samples a Gaussian and its first two derivatives at unit steps into three tap arrays of equal
 * length; sigma must be positive, since it divides.
 */
#include "engine/imaging/enhancement/ScaleKernels.h"

#include <cmath>

namespace quarra {

void MakeScaleKernels(float sigma, ScaleKernels& kernels) {
  kernels = ScaleKernels{};
  // The mixed precisions below are those the GPU back-ends reproduce, so that every
  // back-end filters with bit-identical taps.
  const float twoSigma = 2.0f * sigma;
  // Sigma 1.5 gives 7 taps at -3 to 3. Sigma 1.3 also gives 7, but at -2.6 to 3.4, so the middle
  // tap sits at 0.4 rather than 0.
  const int taps = 2 * static_cast<int>(std::ceil(static_cast<double>(twoSigma))) + 1;
  const float twoPi = 6.28318530718f;
  const float norm = static_cast<float>(1.0 / (std::sqrt(static_cast<double>(twoPi)) * sigma));
  const float sigma2 = sigma * sigma;
  const float sigma4 = sigma2 * sigma2;

  kernels.taps = taps;
  kernels.sigma = sigma;
  kernels.gauss.resize(taps);
  kernels.firstDerivative.resize(taps);
  kernels.secondDerivative.resize(taps);
  float x = -twoSigma;
  for (int k = 0; k < taps; ++k, x += 1.0f) {
    const float g = static_cast<float>(std::exp(static_cast<double>(-(x * x) / (2.0f * sigma2))));
    kernels.gauss[k] = norm * g;
    kernels.firstDerivative[k] = (x / sigma2) * (-norm) * g;
    // Negative within one sigma of the centre, positive beyond.
    kernels.secondDerivative[k] = (x * x / sigma4 - 1.0f / sigma2) * norm * g;
  }
}

}  // namespace quarra
