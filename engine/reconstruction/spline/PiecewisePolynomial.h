#pragma once
// Piecewise polynomials as a list of pieces sorted by start: the value at x is the sum
// of the polynomials of every piece whose start lies below x (each piece switches its
// polynomial on from its start onwards).
#include <algorithm>
#include <vector>

#include "engine/reconstruction/spline/Polynomial.h"

namespace quarra::poisson {

template <int Degree>
struct StartPolynomial {
  Polynomial<Degree> p;
  double start = 0;
};

// -1, 0 or 1 by start.
template <int Degree>
int CompareStarts(const StartPolynomial<Degree>& a, const StartPolynomial<Degree>& b) {
  return a.start < b.start ? -1 : (a.start > b.start ? 1 : 0);
}

template <int Degree>
class PiecewisePolynomial {
 public:
  std::vector<StartPolynomial<Degree>> pieces;

  std::size_t size() const { return pieces.size(); }
  // n zeroed pieces.
  void ResizePieces(std::size_t n) { pieces.assign(n, StartPolynomial<Degree>{}); }

  double operator()(double x) const {
    double v = 0;
    for (const auto& s : pieces) {
      if (!(s.start < x)) break;
      v += s.p(x);
    }
    return v;
  }
  // The polynomial in force on (start, next start] around x: the sum of every piece
  // whose start lies below x.
  Polynomial<Degree> PolynomialAt(double x) const {
    Polynomial<Degree> q;
    for (const auto& s : pieces) {
      if (!(s.start < x)) break;
      q += s.p;
    }
    return q;
  }

  // Sorts the given pieces by start and merges runs with equal starts by adding their
  // coefficients.
  void SetPieces(std::vector<StartPolynomial<Degree>> given) {
    std::stable_sort(given.begin(), given.end(),
                     [](const auto& a, const auto& b) { return CompareStarts(a, b) < 0; });
    pieces.clear();
    for (const auto& s : given) {
      if (!pieces.empty() && CompareStarts(pieces.back(), s) == 0)
        pieces.back().p += s.p;
      else
        pieces.push_back(s);
    }
  }
  // x -> f(x / s): coefficient k divided by s^k, starts multiplied by s.
  PiecewisePolynomial ScalePieces(double s) const {
    PiecewisePolynomial r = *this;
    for (auto& piece : r.pieces) {
      piece.p = piece.p.Scale(s);
      piece.start *= s;
    }
    return r;
  }
  // x -> f(x - t).
  PiecewisePolynomial ShiftPieces(double t) const {
    PiecewisePolynomial r = *this;
    for (auto& piece : r.pieces) {
      piece.p = piece.p.Shift(t);
      piece.start += t;
    }
    return r;
  }
  PiecewisePolynomial operator*(double s) const {
    PiecewisePolynomial r = *this;
    for (auto& piece : r.pieces) piece.p = piece.p * s;
    return r;
  }
  PiecewisePolynomial operator+(const PiecewisePolynomial& o) const {
    std::vector<StartPolynomial<Degree>> all = pieces;
    all.insert(all.end(), o.pieces.begin(), o.pieces.end());
    PiecewisePolynomial r;
    r.SetPieces(std::move(all));
    return r;
  }
  PiecewisePolynomial<(Degree > 0 ? Degree - 1 : 0)> Derivative() const {
    PiecewisePolynomial<(Degree > 0 ? Degree - 1 : 0)> r;
    r.pieces.reserve(pieces.size());
    for (const auto& s : pieces) r.pieces.push_back({s.p.Derivative(), s.start});
    return r;
  }
  // The moving average (1 / 2r) x integral of f over [x - r, x + r], one degree higher.
  PiecewisePolynomial<Degree + 1> Smooth(double radius) const {
    std::vector<StartPolynomial<Degree + 1>> out;
    out.reserve(2 * pieces.size());
    for (const auto& s : pieces) {
      // P(x): the integral of the piece from its start to x.
      Polynomial<Degree + 1> P = s.p.Integral();
      P.c[0] -= P(s.start);
      out.push_back({P.Shift(-radius), s.start - radius});
      out.push_back({-P.Shift(radius), s.start + radius});
    }
    PiecewisePolynomial<Degree + 1> r;
    r.SetPieces(std::move(out));
    for (auto& piece : r.pieces) piece.p = piece.p * (1.0 / (2.0 * radius));
    return r;
  }
};

}  // namespace quarra::poisson
