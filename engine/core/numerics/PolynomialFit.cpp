#include "engine/core/numerics/PolynomialFit.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/numerics/CofactorExpansion.h"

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

namespace {

// The frame loop smooths series of at most this many samples: their fit runs on the
// stack. Longer ones take the general fit.
constexpr size_t kStackSamples = 32;

float QuadraticValueAtLastGeneral(const double* x, const double* y, size_t n) {
  Array2D W(n, n);
  for (size_t i = 0; i < n; ++i) W[i][i] = 1;
  Array1D c;
  Array2D cov;
  if (!PolynomialFit(x, y, n, 2, false, 0.0, c, W, cov)) return float(y[n - 1]);
  const double t = x[n - 1];
  return float(c[0] + c[1] * t + c[2] * t * t);
}

}  // namespace

float QuadraticValueAtLast(const double* x, const double* y, size_t n) {
  if (n == 0 || !x || !y) return 0.0f;
  if (n > kStackSamples) return QuadraticValueAtLastGeneral(x, y, n);
  // PolynomialFit with unit weights, step by step in its order of operations, so
  // the value is the general one to the bit without a heap array.
  constexpr size_t terms = 3;
  double X[kStackSamples][terms];
  for (size_t i = 0; i < n; ++i) {
    double power = 1;
    for (size_t c = 0; c < terms; ++c) {
      X[i][c] = power;
      power *= x[i];
    }
  }
  // S = Xᵀ·W, the identity's zeros included as the general product adds them.
  double S[terms][kStackSamples];
  for (size_t i = 0; i < terms; ++i) {
    for (size_t j = 0; j < n; ++j) S[i][j] = 0;
    for (size_t k = 0; k < n; ++k)
      for (size_t j = 0; j < n; ++j) S[i][j] += X[k][i] * (k == j ? 1.0 : 0.0);
  }
  double N[terms][terms] = {};
  for (size_t i = 0; i < terms; ++i)
    for (size_t k = 0; k < n; ++k)
      for (size_t j = 0; j < terms; ++j) N[i][j] += S[i][k] * X[k][j];

  const size_t all[terms] = {0, 1, 2};
  size_t scratch[terms * (terms - 1) / 2];
  const double det = CofactorExpansion(N, all, all, terms, scratch);
  double scale = 1;
  for (size_t i = 0; i < terms; ++i) {
    double row = 0;
    for (size_t j = 0; j < terms; ++j) row += N[i][j] * N[i][j];
    scale *= std::sqrt(row);
  }
  if (!std::isfinite(det) || !std::isfinite(scale) || std::abs(det) <= 1e-12 * scale) return float(y[n - 1]);

  double inverse[terms][terms];
  for (size_t i = 0; i < terms; ++i) {
    for (size_t j = 0; j < terms; ++j) {
      size_t rows[terms - 1], cols[terms - 1];
      for (size_t r = 0, k = 0; r < terms; ++r)
        if (r != i) rows[k++] = r;
      for (size_t c = 0, k = 0; c < terms; ++c)
        if (c != j) cols[k++] = c;
      const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
      inverse[j][i] = sign * CofactorExpansion(N, rows, cols, terms - 1, scratch) / det;
    }
  }
  double t[terms], c[terms];
  for (size_t i = 0; i < terms; ++i) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) sum += S[i][j] * y[j];
    t[i] = sum;
  }
  for (size_t i = 0; i < terms; ++i) {
    double sum = 0;
    for (size_t j = 0; j < terms; ++j) sum += inverse[i][j] * t[j];
    c[i] = sum;
  }
  const double at = x[n - 1];
  return float(c[0] + c[1] * at + c[2] * at * at);
}

}  // namespace quarra
