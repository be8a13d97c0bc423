#pragma once
// Trial-step models of the line searches: the minimum of the quadratic or cubic through
// the function values seen so far, and the rule that turns them into the next trial.

namespace quarra {

// Stationary point −b/(2a) of the quadratic a·t² + b·t + c through three points; 0 when
// a is 0.
double QuadraticMinimum(double t0, double f0, double t1, double f1, double t2, double f2);

// Local minimum of the cubic through (t0, f0) with slope g0 at t0, (t1, f1) and (t2, f2):
// of its two stationary points the one with the lower value (the minus-sign root on a
// tie); 0 when the cubic has none or is not cubic.
double CubicMinimum(double t0, double f0, double g0, double t1, double f1, double t2, double f2);

// Next trial step of the interpolating line search after trial number `trial` at x (with
// value fx), the previous trial at p (value fp), the start value c0 and start slope g0
// (negative along a descent direction). stepFactor (0 < γ < 1) shrinks or grows the step
// when the models give nothing usable.
double InterpolateStep(int trial, double c0, double fx, double fp, double g0, double x, double p,
                       double stepFactor);

}  // namespace quarra
