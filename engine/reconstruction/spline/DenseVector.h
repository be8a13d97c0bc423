#pragma once
// A plain vector of doubles for the solver's right-hand sides and residuals.
#include <cstddef>
#include <vector>

namespace quarra::poisson {

struct DenseVector {
  std::vector<double> values;

  DenseVector() = default;
  explicit DenseVector(std::size_t n) : values(n, 0.0) {}
  std::size_t size() const { return values.size(); }
  double& operator[](std::size_t i) { return values[i]; }
  double operator[](std::size_t i) const { return values[i]; }

  // A copy with s subtracted from every element.
  DenseVector operator-(double s) const;
  // a - b over a's length, b read at the same indices (missing entries count as 0).
  DenseVector operator-(const DenseVector& b) const;
  // (sum of v_i^p)^(1/p).
  double Norm(double p) const;
};

}  // namespace quarra::poisson
