#pragma once
// Polynomials of fixed degree: coefficients c0..cD, value c0 + c1 x + ... + cD x^D.
#include <algorithm>
#include <array>
#include <cmath>

namespace quarra::poisson {

template <int Degree>
struct Polynomial {
  static_assert(Degree >= 0);
  std::array<double, Degree + 1> c{};

  double operator()(double x) const {
    double v = 0;
    for (int k = Degree; k >= 0; --k) v = v * x + c[static_cast<std::size_t>(k)];
    return v;
  }
  // The antiderivative whose value at 0 is 0.
  Polynomial<Degree + 1> Integral() const {
    Polynomial<Degree + 1> p;
    for (int k = 0; k <= Degree; ++k) p.c[static_cast<std::size_t>(k) + 1] = c[static_cast<std::size_t>(k)] / (k + 1);
    return p;
  }
  Polynomial<(Degree > 0 ? Degree - 1 : 0)> Derivative() const {
    Polynomial<(Degree > 0 ? Degree - 1 : 0)> p;
    for (int k = 1; k <= Degree; ++k) p.c[static_cast<std::size_t>(k) - 1] = k * c[static_cast<std::size_t>(k)];
    return p;
  }
  // Integral over [a, b].
  double Integrate(double a, double b) const {
    const auto p = Integral();
    return p(b) - p(a);
  }
  // x -> p(x - t), by the binomial expansion.
  Polynomial Shift(double t) const {
    Polynomial p;
    for (int k = 0; k <= Degree; ++k) {
      double binom = 1;  // C(k, j)
      for (int j = 0; j <= k; ++j) {
        p.c[static_cast<std::size_t>(j)] += c[static_cast<std::size_t>(k)] * binom * std::pow(-t, k - j);
        binom = binom * (k - j) / (j + 1);
      }
    }
    return p;
  }
  // x -> p(x / s).
  Polynomial Scale(double s) const {
    Polynomial p;
    double f = 1;
    for (int k = 0; k <= Degree; ++k) {
      p.c[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)] / f;
      f *= s;
    }
    return p;
  }
  Polynomial& operator+=(const Polynomial& o) {
    for (int k = 0; k <= Degree; ++k) c[static_cast<std::size_t>(k)] += o.c[static_cast<std::size_t>(k)];
    return *this;
  }
  Polynomial operator+(const Polynomial& o) const { return Polynomial(*this) += o; }
  Polynomial operator-(const Polynomial& o) const { return *this + o * -1.0; }
  Polynomial operator-() const { return *this * -1.0; }
  Polynomial operator*(double s) const {
    Polynomial p = *this;
    for (double& v : p.c) v *= s;
    return p;
  }
  template <int Other>
  Polynomial<Degree + Other> operator*(const Polynomial<Other>& o) const {
    Polynomial<Degree + Other> p;
    for (int i = 0; i <= Degree; ++i)
      for (int j = 0; j <= Other; ++j)
        p.c[static_cast<std::size_t>(i + j)] += c[static_cast<std::size_t>(i)] * o.c[static_cast<std::size_t>(j)];
    return p;
  }
  // Same degree or lower, padded with zeros.
  template <int Lower>
  static Polynomial From(const Polynomial<Lower>& o) {
    static_assert(Lower <= Degree);
    Polynomial p;
    for (int k = 0; k <= Lower; ++k) p.c[static_cast<std::size_t>(k)] = o.c[static_cast<std::size_t>(k)];
    return p;
  }
};

// c0 (b - a) + c1 (b^2 - a^2) / 2 + c2 (b^3 - a^3) / 3 + c3 (b^4 - a^4) / 4.
inline double IntegratePolynomial(const Polynomial<3>& p, double a, double b) { return p.Integrate(a, b); }

// The three pieces of the unit quadratic B-spline on [0, 1]: x^2/2, 1/2 + x - x^2,
// (1 - x)^2 / 2, obtained by integrating the linear pieces x and 1 - x.
Polynomial<2> BSplinePiece(int i);
// The linear pieces: L0 = x, L1 = 1 - x.
Polynomial<1> LinearPiece(int i);

}  // namespace quarra::poisson
