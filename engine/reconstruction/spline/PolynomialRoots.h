#pragma once
// Roots of low-degree polynomials, for the iso-surface's edge crossings.
#include "engine/reconstruction/spline/Polynomial.h"

namespace quarra::poisson {

// Roots of a t^2 + b t + c as (real, imaginary) pairs; returns their count (0..2).
// |a| <= eps makes it linear (no root when also |b| <= eps).
int SolveQuadratic(double a, double b, double c, double eps, double roots[2][2]);
// Real t with p(t) = value (imaginary part within eps of 0), in SolveQuadratic's order.
int SolvePolynomialEquals(const Polynomial<2>& p, double value, double eps, double roots[2]);

}  // namespace quarra::poisson
