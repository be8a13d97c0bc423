/*
 * Builds differences as modified copies, leaving both operands unchanged, and reduces a vector to
 * one number.
 */
#include "engine/reconstruction/spline/DenseVector.h"

#include <cmath>

namespace quarra::poisson {

DenseVector DenseVector::operator-(double s) const {
  DenseVector r = *this;
  for (double& v : r.values) v -= s;
  return r;
}

DenseVector DenseVector::operator-(const DenseVector& b) const {
  DenseVector r = *this;
  // The result keeps the left operand's length; further entries of b are ignored.
  for (std::size_t i = 0; i < r.size() && i < b.size(); ++i) r.values[i] -= b.values[i];
  return r;
}

double DenseVector::Norm(double p) const {
  double sum = 0;
  for (double v : values) sum += std::pow(v, p);
  return std::pow(sum, 1.0 / p);
}

}  // namespace quarra::poisson
