#pragma once
// Sampled 1-D Gaussian and its first and second derivatives for one scale of the
// multi-scale ridge filter; every back-end builds its separable passes from them.
#include <vector>

namespace quarra {

struct ScaleKernels {
  int taps = 0;
  float sigma = 0.0f;
  std::vector<float> gauss;             // G
  std::vector<float> firstDerivative;   // G'
  std::vector<float> secondDerivative;  // G''
};

// 2 * ceil(2 sigma) + 1 taps at x = -2 sigma, -2 sigma + 1, ...
void MakeScaleKernels(float sigma, ScaleKernels& kernels);

}  // namespace quarra
