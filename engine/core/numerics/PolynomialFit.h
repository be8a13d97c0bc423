#pragma once
// Weighted least-squares polynomial fit over the bounds-checked arrays, and the
// quadratic smoothing of a short series used by the orientation filter.
#include <cstddef>

#include "engine/core/numerics/Array2D.h"

namespace quarra {

// Fits c0 + c1·x + … + cd·x^d to the n samples with the n × n weight matrix W.
// With fixedIntercept, c0 is `intercept` and only c1..cd are fitted. Cov receives the
// inverse of the normal matrix. Returns false (coefficients and Cov untouched) when the
// normal matrix is singular or its determinant not finite, e.g. too few distinct x.
// Throws std::invalid_argument when W is not n × n.
bool PolynomialFit(const double* x, const double* y, size_t n, int degree, bool fixedIntercept,
                   double intercept, Array1D& coefficients, const Array2D& W, Array2D& Cov);

// The least-squares quadratic through the n samples, evaluated at the last x; when the
// samples do not determine a quadratic, the last sample's y (0 for no samples).
float QuadraticValueAtLast(const double* x, const double* y, size_t n);

}  // namespace quarra
