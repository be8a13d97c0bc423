/*
 * Models the cost along a line search's step and picks the next trial from the minimum of that
 * model. InterpolateStep first uses a quadratic built from the start value, the start slope and
 * one trial. From the second trial on it asks QuadraticMinimum for a fit through three values,
 * then CubicMinimum, which adds the start slope. Both solve a small linear system for the
 * coefficients, and stepFactor scales the trial when no model gives a usable step.
 */
#include "engine/core/numerics/StepInterpolation.h"

#include <cmath>

#include "engine/core/numerics/TSquareMatrix.h"

namespace quarra {

using Algebra::TSquareMatrix;
using Algebra::TVector;

double QuadraticMinimum(double t0, double f0, double t1, double f1, double t2, double f2) {
  TSquareMatrix<double> A(3, Algebra::PIVOT_PARTIAL);
  TVector<double> rhs(3), coef(3);
  const double t[3] = {t0, t1, t2};
  const double f[3] = {f0, f1, f2};
  for (uint32_t i = 0; i < 3; ++i) {
    A.At(i, 0) = t[i] * t[i];
    A.At(i, 1) = t[i];
    A.At(i, 2) = 1;
    rhs.At(i) = f[i];
  }
  A.DecomposeLU();
  A.ApplyInverse(rhs, coef, Algebra::PRODUCT_ASSIGN);
  const double a = coef.Get(0), b = coef.Get(1);
  return a == 0 ? 0.0 : -b / (2 * a);
}

double CubicMinimum(double t0, double f0, double g0, double t1, double f1, double t2, double f2) {
  TSquareMatrix<double> A(4, Algebra::PIVOT_PARTIAL);
  TVector<double> rhs(4), coef(4);
  auto valueRow = [&](uint32_t i, double t, double f) {
    A.At(i, 0) = t * t * t;
    A.At(i, 1) = t * t;
    A.At(i, 2) = t;
    A.At(i, 3) = 1;
    rhs.At(i) = f;
  };
  valueRow(0, t0, f0);
  // Derivative row: 3a·t0² + 2b·t0 + c = g0, so the constant d gets coefficient 0.
  A.At(1, 0) = 3 * t0 * t0;
  A.At(1, 1) = 2 * t0;
  A.At(1, 2) = 1;
  A.At(1, 3) = 0;
  rhs.At(1) = g0;
  valueRow(2, t1, f1);
  valueRow(3, t2, f2);
  A.DecomposeLU();
  A.ApplyInverse(rhs, coef, Algebra::PRODUCT_ASSIGN);
  const double a = coef.Get(0), b = coef.Get(1), c = coef.Get(2), d = coef.Get(3);
  const double disc = 4 * b * b - 12 * a * c;
  // Written as a negated test so that a NaN discriminant also returns 0.
  if (a == 0 || !(disc >= 0)) return 0.0;
  const double root = std::sqrt(disc);
  const double minus = (-2 * b - root) / (6 * a);
  const double plus = (-2 * b + root) / (6 * a);
  auto value = [&](double t) { return ((a * t + b) * t + c) * t + d; };
  // For t³ - 3t the roots are -1 and 1 with values 2 and -2, so 1 is returned.
  return value(plus) < value(minus) ? plus : minus;
}

double InterpolateStep(int trial, double c0, double fx, double fp, double g0, double x, double p,
                       double stepFactor) {
  const double e = 0.05 * std::abs(x);
  const double ep = 0.05 * std::abs(p);
  if (trial == 1) {
    // Quadratic through the start value, the start slope and the first trial.
    const double denom = 2 * ((c0 - fx) / x + g0);
    // With c0 = 1, g0 = -2, x = 1 and fx = 1, denom is -4 and alpha 0.5, the minimum of 1 - 2t +
    // 2t².
    const double alpha = g0 * x / denom;
    // A linear model has no minimum (zero denominator): fall through to the step rule.
    if (std::isfinite(alpha) && alpha > e && std::abs(alpha - x) > e) return alpha;
  } else {
    // Needs three distinct points; on trial 1 SearchDecrease still passes p = 0, which would
    // repeat the start row.
    double alpha = QuadraticMinimum(0.0, c0, x, fx, p, fp);
    if (alpha > e && std::abs(alpha - x) > e && std::abs(alpha - p) > ep) return alpha;
    alpha = CubicMinimum(0.0, c0, g0, x, fx, p, fp);
    if (alpha > 0) {
      // Too close to a point already tried: move away from it instead.
      if (std::abs(alpha - x) < e) {
        // With x = 1 and stepFactor 0.5, alpha 1.02 becomes 2 and alpha 0.98 becomes 0.5.
        alpha = alpha > x ? x / stepFactor : x * stepFactor;
      } else if (std::abs(alpha - p) < ep) {
        alpha = p < alpha ? p / stepFactor : p * stepFactor;
      }
      return alpha > e ? alpha : e;
    }
  }
  return (std::abs(fx - c0) < 1e-6 || fx < c0) ? x / stepFactor : x * stepFactor;
}

}  // namespace quarra
