#include "engine/core/numerics/PolynomialFit.h"

#include <cmath>
#include <stdexcept>

namespace quarra {

bool PolynomialFit(const double* x, const double* y, size_t n, int degree, bool fixedIntercept,
                   double intercept, Array1D& coefficients, const Array2D& W, Array2D& Cov) {
  if (degree < 0 || n == 0 || !x || !y) return false;
  if (W.Rows() != n || W.Columns() != n) throw std::invalid_argument("Array2D::Mut: invalid dimensions");
  const size_t terms = size_t(degree) + 1;

  Array2D X(n, terms);
  for (size_t i = 0; i < n; ++i) {
    double power = 1;
    for (size_t c = 0; c < terms; ++c) {
      if (c > 0 || !fixedIntercept) X[i][c] = power;
      power *= x[i];
    }
  }
  Array2D Xt(terms, n);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < terms; ++c) Xt[c][i] = X[i][c];
  Array2D S, N;
  Multiply(Xt, W, S);
  Multiply(S, X, N);
  if (fixedIntercept) N[0][0] = 1;

  // The adjugate inverse divides by the determinant: refuse a singular normal matrix
  // instead of returning infinities. Rounding keeps an exactly singular matrix from
  // giving an exact zero, so compare with the Hadamard bound (product of row lengths).
  const double det = Determinant(N, terms);
  double scale = 1;
  for (size_t i = 0; i < terms; ++i) {
    double row = 0;
    for (size_t j = 0; j < terms; ++j) row += N[i][j] * N[i][j];
    scale *= std::sqrt(row);
  }
  if (!std::isfinite(det) || !std::isfinite(scale) || std::abs(det) <= 1e-12 * scale) return false;

  Array2D inverse;
  Invert(N, terms, inverse);
  Array1D r(n);
  for (size_t i = 0; i < n; ++i) r[i] = fixedIntercept ? y[i] - intercept : y[i];
  Array1D t, c;
  Multiply(S, r, t);
  Multiply(inverse, t, c);
  if (fixedIntercept) c[0] = intercept;
  coefficients = std::move(c);
  Cov = std::move(inverse);
  return true;
}

float QuadraticValueAtLast(const double* x, const double* y, size_t n) {
  if (n == 0 || !x || !y) return 0.0f;
  Array2D W(n, n);
  for (size_t i = 0; i < n; ++i) W[i][i] = 1;
  Array1D c;
  Array2D cov;
  if (!PolynomialFit(x, y, n, 2, false, 0.0, c, W, cov)) return float(y[n - 1]);
  const double t = x[n - 1];
  return float(c[0] + c[1] * t + c[2] * t * t);
}

}  // namespace quarra
