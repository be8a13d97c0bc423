/*
 * Solves quadratics in closed form, with a linear fallback, and keeps the real solutions when a
 * polynomial must equal a given value.
 */
#include "engine/reconstruction/spline/PolynomialRoots.h"

#include <cmath>

namespace quarra::poisson {

int SolveQuadratic(double a, double b, double c, double eps, double roots[2][2]) {
  if (std::fabs(a) <= eps) {
    if (std::fabs(b) <= eps) return 0;
    roots[0][0] = -c / b;
    roots[0][1] = 0;
    return 1;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) {
    roots[0][0] = roots[1][0] = -b / (2 * a);
    roots[0][1] = -std::sqrt(-disc) / (2 * a);
    roots[1][1] = std::sqrt(-disc) / (2 * a);
  } else {
    // For negative a this order puts the larger root first.
    roots[0][0] = (-b - std::sqrt(disc)) / (2 * a);
    roots[1][0] = (-b + std::sqrt(disc)) / (2 * a);
    roots[0][1] = roots[1][1] = 0;
  }
  return 2;
}

int SolvePolynomialEquals(const Polynomial<2>& p, double value, double eps, double roots[2]) {
  double r[2][2];
  const int n = SolveQuadratic(p.c[2], p.c[1], p.c[0] - value, eps, r);
  int count = 0;
  // A double root is stored twice: t^2 = 0 yields 0 and 0, count 2.
  for (int i = 0; i < n; ++i)
    if (std::fabs(r[i][1]) <= eps) roots[count++] = r[i][0];
  return count;
}

}  // namespace quarra::poisson
