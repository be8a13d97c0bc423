#pragma once
// The one-dimensional quadratic B-spline basis of the reconstruction: one function per
// (depth d, offset o), centred on cell o of depth d and three cells wide, folded back
// at the faces of the unit interval for boundary modes -1 and 1. Holds the per-function
// pieces, the exact integrals between functions and the per-depth lookup tables that
// the stencils, matrix rows and evaluations read. Interior offsets share one table
// class, so the tables do not grow with the resolution.
#include <array>
#include <vector>

#include "engine/reconstruction/spline/PiecewisePolynomial.h"

namespace quarra::poisson {

// Per depth: four blocks of 75 (block d1 + 2 d2 for derivative orders of the first and
// second function), each 25 same-depth entries [class][o2 - o1 + 2] then 50
// child-against-parent entries [2 class(o1 / 2) + (o1 & 1)][o2 - o1 / 2 + 2].
using IntegralTable = std::array<double, 300>;
// Per depth [derivative][class][cell n - o + 1][k]: the function at (n + (k + 1)/4) 2^-d.
using CentreValueTable = std::array<double, 90>;
// Per depth [derivative][class][q]: the function at o + (q - 4)/2 cells.
using CornerValueTable = std::array<double, 110>;

// Class of an offset at resolution r: 0, 1 at the low face, 2 inside, 3, 4 at the high face.
constexpr int OffsetClass(int o, int r) { return o < 2 ? o : (o < r - 2 ? 2 : o - r + 5); }
// The offset whose table entries stand for a class at resolution r.
constexpr int ClassRepresentative(int c, int r) { return c <= 2 ? c : r + c - 5; }

class SplineBasis {
 public:
  SplineBasis();

  // Builds the functions of depths 0..depth for the boundary mode (clamped to -1..1).
  void SetUpBasis(int depth, int boundaryType);
  int Depth() const { return depth_; }
  int BoundaryType() const { return boundaryType_; }
  static int FunctionIndex(int depth, int offset) { return (1 << depth) - 1 + offset; }

  // Value or derivative of the function (d, o) at x; 0 for an offset outside
  // [0, 2^d). A positive radius first replaces it by its moving average.
  double BasisValue(int depth, int offset, double radius, double x, bool derivative) const;
  // Exact integral over the unit interval of the product of two functions (or their
  // derivatives), any depths apart. With the free margin, the outer 2^(d-2) cells of
  // each side of a function of depth d >= 2 count as outside the domain.
  double BasisDot(int d1, int o1, int d2, int o2, bool derivative1, bool derivative2, bool freeMargin) const;

  void BuildIntegralTables(std::vector<IntegralTable>& tables, bool freeMargin) const;
  void FillCentreValueTable(std::vector<CentreValueTable>& tables, double valueRadius, double derivativeRadius) const;
  void FillCornerValueTable(std::vector<CornerValueTable>& tables, double valueRadius, double derivativeRadius) const;

  // The three pieces of function f on cells o - 1, o, o + 1, in the unit coordinate.
  const std::array<Polynomial<2>, 3>& PieceTable(int functionIndex) const {
    return pieceTable_[static_cast<std::size_t>(functionIndex)];
  }
  const PiecewisePolynomial<2>& Function(int functionIndex) const {
    return functions_[static_cast<std::size_t>(functionIndex)];
  }
  // The centred base spline on [-1.5, 1.5] and its derivative.
  const PiecewisePolynomial<2>& BaseFunction() const { return baseFunction_; }
  const PiecewisePolynomial<1>& BaseDerivative() const { return baseDerivative_; }

  // The 25 integrals over [0, 1] of products of the canonical pieces: 3i + j for
  // Pi Pj, 9 + 2j + k for Pj Lk, 15 + 3j + k for Lj Pk, 21 + 2j + k for Lj Lk.
  const std::array<double, 25>& ElementIntegrals() const { return elementIntegrals_; }

 private:
  int depth_ = -1;
  int boundaryType_ = 0;
  PiecewisePolynomial<2> baseFunction_;
  PiecewisePolynomial<1> baseDerivative_;
  PiecewisePolynomial<2> leftFunction_, rightFunction_, bothFunction_;
  std::vector<PiecewisePolynomial<2>> functions_;
  std::vector<std::array<Polynomial<2>, 3>> pieceTable_;
  std::array<double, 25> elementIntegrals_{};
};

// Table lookups; anything out of range gives 0.
// Same depth: functions (d, o1) and (d, o2). Child-parent: (d, o1) against (d - 1, o2).
double LookupIntegral(const std::vector<IntegralTable>& tables, int depth, int o1, int o2, bool derivative1,
                      bool derivative2, bool childParent);
// A function at corner 0 or 1 of a cell (other corners are clamped with a warning line).
// Same depth: function (d, o), cell of depth d. Parent: function (d - 1, o), cell of depth d.
double LookupCornerValue(const std::vector<CornerValueTable>& tables, int depth, int cell, int corner, int o,
                         bool derivative, bool parent);

}  // namespace quarra::poisson
