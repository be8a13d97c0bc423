/*
 * Builds the spline functions of every depth and turns them into lookup tables. The constructor
 * computes the integrals of canonical piece products, and SetUpBasis then creates the functions
 * for one depth range and boundary mode. Point values come from those piecewise functions, while
 * BasisDot works on integer element weights and combines them with the piece integrals. The table
 * builders sample both for one representative offset per class, and the free lookup functions map
 * real offsets back to those classes, so the index arithmetic of builders and lookups has to stay
 * in step.
 */
#include "engine/reconstruction/spline/SplineBasis.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/spline/SplineElements.h"

namespace quarra::poisson {
namespace {

double ProductIntegral(const Polynomial<2>& a, const Polynomial<2>& b) { return (a * b).Integrate(0, 1); }
double ProductIntegral(const Polynomial<2>& a, const Polynomial<1>& b) { return (a * b).Integrate(0, 1); }
double ProductIntegral(const Polynomial<1>& a, const Polynomial<2>& b) { return (a * b).Integrate(0, 1); }
double ProductIntegral(const Polynomial<1>& a, const Polynomial<1>& b) { return (a * b).Integrate(0, 1); }

// Depth 3 has 8 cells and gives up 2 on each side; depths 0 and 1 have no margin.
int MarginCells(int depth, bool freeMargin) { return freeMargin && depth >= 2 ? 1 << (depth - 2) : 0; }

}  // namespace

// The four groups start at 0, 9, 15 and 21. BasisDot relies on these starts and on the second
// factor varying fastest within each group.
SplineBasis::SplineBasis() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) elementIntegrals_[static_cast<std::size_t>(3 * i + j)] = ProductIntegral(BSplinePiece(i), BSplinePiece(j));
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 2; ++k) elementIntegrals_[static_cast<std::size_t>(9 + 2 * j + k)] = ProductIntegral(BSplinePiece(j), LinearPiece(k));
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 3; ++k) elementIntegrals_[static_cast<std::size_t>(15 + 3 * j + k)] = ProductIntegral(LinearPiece(j), BSplinePiece(k));
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 2; ++k) elementIntegrals_[static_cast<std::size_t>(21 + 2 * j + k)] = ProductIntegral(LinearPiece(j), LinearPiece(k));
}

// Run this before asking for values or tables: until then depth_ is -1, so BasisValue returns 0
// and the table builders produce empty vectors. Calling it again rebuilds all functions; the
// element integrals depend on neither argument and are kept.
void SplineBasis::SetUpBasis(int depth, int boundaryType) {
  depth_ = depth;
  boundaryType_ = std::clamp(boundaryType, -1, 1);
  // The unit box [-1/2, 1/2), averaged twice over a unit window: the centred
  // quadratic B-spline on [-1.5, 1.5].
  PiecewisePolynomial<0> box;
  Polynomial<0> one;
  one.c[0] = 1;
  // Pieces accumulate from their start onwards, so the -1 starting at 0.5 cancels the +1 and the
  // box is zero again beyond it.
  box.SetPieces({{one, -0.5}, {-one, 0.5}});
  baseFunction_ = box.Smooth(0.5).Smooth(0.5);
  baseDerivative_ = baseFunction_.Derivative();
  // Folding at a face adds the mirror image, which for the symmetric base is the
  // translate by one cell away from the face.
  const double m = boundaryType_;
  // In cell units the function of offset 0 is centred at 0.5 and its mirror image about 0 at -0.5,
  // hence the shift by -1.
  leftFunction_ = baseFunction_ + baseFunction_.ShiftPieces(-1.0) * m;
  rightFunction_ = baseFunction_ + baseFunction_.ShiftPieces(1.0) * m;
  bothFunction_ = leftFunction_ + baseFunction_.ShiftPieces(1.0) * m;

  // Depth 2 needs 1 + 2 + 4 = 7 functions; a negative depth needs none.
  const int count = depth >= 0 ? (1 << (depth + 1)) - 1 : 0;
  functions_.assign(static_cast<std::size_t>(count), {});
  pieceTable_.assign(static_cast<std::size_t>(count), {});
  for (int i = 0; i < count; ++i) {
    // Inverts FunctionIndex: for i = 5 the loop stops at d = 2, because 2^3 - 1 = 7 exceeds 5, and
    // the offset is 5 + 1 - 4 = 2.
    int d = 0;
    while ((1 << (d + 1)) - 1 <= i) ++d;
    const int o = i + 1 - (1 << d);
    const int r = 1 << d;
    const double w = 1.0 / r;
    const PiecewisePolynomial<2>* shape = &baseFunction_;
    // Depth 0 is tested first because its single cell touches both faces and needs both mirror
    // images.
    if (boundaryType_ != 0) {
      if (r == 1)
        shape = &bothFunction_;
      else if (o == 0)
        shape = &leftFunction_;
      else if (o == r - 1)
        shape = &rightFunction_;
    }
    PiecewisePolynomial<2>& f = functions_[static_cast<std::size_t>(i)];
    // Scaling comes before shifting, as ScalePieces also multiplies the starts and would shrink a
    // shift already applied. For d = 2, o = 2 the centre lands at 0.625 and the support at [0.25,
    // 1].
    f = shape->ScalePieces(w).ShiftPieces((o + 0.5) * w);
    // Pieces start on cell boundaries, so sampling at the cell midpoint picks the polynomial of
    // that cell without depending on how a boundary rounds.
    for (int k = 0; k < 3; ++k) pieceTable_[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = f.PolynomialAt((o - 1 + k + 0.5) * w);
  }
}

double SplineBasis::BasisValue(int depth, int offset, double radius, double x, bool derivative) const {
  if (depth < 0 || depth > depth_ || offset < 0 || offset >= (1 << depth)) return 0;
  const PiecewisePolynomial<2>& f = functions_[static_cast<std::size_t>(FunctionIndex(depth, offset))];
  if (radius > 0) {
    // Smoothing raises the degree to 3, and the derivative is taken from the smoothed function, so
    // value and derivative belong to the same curve.
    const PiecewisePolynomial<3> s = f.Smooth(radius);
    return derivative ? s.Derivative()(x) : s(x);
  }
  return derivative ? f.Derivative()(x) : f(x);
}

// Works from the offsets and boundaryType_ alone, without functions_, so the depths are not
// limited by depth_. Both functions are brought to the finer depth, their integer weights are
// multiplied cell by cell, and the sums are then weighted with the element integrals.
double SplineBasis::BasisDot(int d1, int o1, int d2, int o2, bool derivative1, bool derivative2, bool freeMargin) const {
  if (d1 < 0 || d2 < 0 || o1 < 0 || o2 < 0 || o1 >= (1 << d1) || o2 >= (1 << d2)) return 0;
  SplineElements e1(1 << d1, o1, boundaryType_, MarginCells(d1, freeMargin));
  SplineElements e2(1 << d2, o2, boundaryType_, MarginCells(d2, freeMargin));
  const int dmax = std::max(d1, d2);
  // At most one of these loops runs; it refines the coarser function until both share the same
  // cells.
  for (int d = d1; d < dmax; ++d) e1 = e1.UpSample();
  for (int d = d2; d < dmax; ++d) e2 = e2.UpSample();
  const SplineDerivativeElements de1 = DifferentiateElements(e1);
  const SplineDerivativeElements de2 = DifferentiateElements(e2);

  // A cell whose three weights are zero also has zero derivative weights, so the range found here
  // serves values and derivatives alike. A function without any nonzero cell leaves first at -1.
  auto nonzeroRange = [](const SplineElements& e, int& first, int& last) {
    first = -1;
    last = -2;
    for (int i = 0; i < e.Resolution(); ++i) {
      const auto& c = e.cells[static_cast<std::size_t>(i)];
      if (c[0] || c[1] || c[2]) {
        if (first < 0) first = i;
        last = i;
      }
    }
  };
  int f1 = 0, l1 = 0, f2 = 0, l2 = 0;
  nonzeroRange(e1, f1, l1);
  nonzeroRange(e2, f2, l2);
  const int begin = std::max(f1, f2), end = std::min(l1, l2);
  if (f1 < 0 || f2 < 0 || begin > end) return 0;

  const int n1 = derivative1 ? 2 : 3, n2 = derivative2 ? 2 : 3;
  // Integer sums over all shared cells postpone rounding until the conversion to double below.
  std::int64_t sums[3][3] = {};
  for (int i = begin; i <= end; ++i) {
    for (int a = 0; a < n1; ++a) {
      const std::int64_t ca = derivative1 ? de1.cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)]
                                          : e1.cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)];
      if (!ca) continue;
      for (int b = 0; b < n2; ++b) {
        const std::int64_t cb = derivative2 ? de2.cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(b)]
                                            : e2.cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(b)];
        sums[a][b] += ca * cb;
      }
    }
  }
  // Selects the constructor's group for this pair of derivative flags; n2 is the row length within
  // that group.
  const int base = !derivative1 && !derivative2 ? 0 : (!derivative1 ? 9 : (!derivative2 ? 15 : 21));
  double result = 0;
  for (int a = 0; a < n1; ++a)
    for (int b = 0; b < n2; ++b)
      result += static_cast<double>(sums[a][b]) * elementIntegrals_[static_cast<std::size_t>(base + n2 * a + b)];
  result /= static_cast<double>(e1.denominator) * static_cast<double>(e2.denominator);
  // The element integrals refer to a cell of width 1. Integrating over real cells brings a factor
  // 1/r and each derivative a factor r, so with exactly one derivative they cancel. Example: d =
  // 2, o = 1 with itself, mode 0 and no margin, gives (1/20 + 9/20 + 1/20) / 4 = 0.1375.
  const double r = static_cast<double>(std::int64_t{1} << dmax);
  if (!derivative1 && !derivative2) result /= r;
  if (derivative1 && derivative2) result *= r;
  return result;
}

void SplineBasis::BuildIntegralTables(std::vector<IntegralTable>& tables, bool freeMargin) const {
  tables.assign(static_cast<std::size_t>(std::max(depth_ + 1, 0)), IntegralTable{});
  for (int d = 0; d <= depth_; ++d) {
    IntegralTable& t = tables[static_cast<std::size_t>(d)];
    const int r = 1 << d;
    for (int block = 0; block < 4; ++block) {
      const bool dv1 = (block & 1) != 0, dv2 = (block & 2) != 0;
      double* entries = t.data() + 75 * block;
      for (int j = 0; j < 5; ++j) {
        const int a = ClassRepresentative(j, r);
        // Functions three cells wide overlap only when their offsets differ by at most 2. At
        // coarse depths a representative or its neighbour can fall outside the range, and BasisDot
        // then yields 0.
        for (int k = -2; k <= 2; ++k) entries[5 * j + k + 2] = BasisDot(d, a, d, a + k, dv1, dv2, freeMargin);
      }
      // Depth 0 has no parent, so its child-parent entries keep the zeros from assign.
      if (d < 1) continue;
      const int pr = r / 2;
      for (int j = 0; j < 5; ++j) {
        // The class is that of the parent cell holding the child; n tells its left child from its
        // right one.
        const int p = ClassRepresentative(j, pr);
        for (int n = 0; n < 2; ++n)
          for (int k = -2; k <= 2; ++k)
            entries[25 + 5 * (2 * j + n) + k + 2] = BasisDot(d, 2 * p + n, d - 1, p + k, dv1, dv2, freeMargin);
      }
    }
  }
}

void SplineBasis::FillCentreValueTable(std::vector<CentreValueTable>& tables, double valueRadius,
                                       double derivativeRadius) const {
  // Existing tables may be reused, since the loops below write all 90 entries of each.
  tables.resize(static_cast<std::size_t>(std::max(depth_ + 1, 0)), CentreValueTable{});
  for (int i = 0; i <= depth_; ++i) {
    CentreValueTable& t = tables[static_cast<std::size_t>(i)];
    const double w = 1.0 / static_cast<double>(1 << i);
    for (int j = 0; j < 5; ++j) {
      const int h = ClassRepresentative(j, 1 << i);
      for (int f = -1; f <= 1; ++f)
        for (int k = -1; k <= 1; ++k) {
          // The samples lie at 1/4, 1/2 and 3/4 of the cells h - 1, h and h + 1.
          const double x = (h + 0.5 + f + k / 4.0) * w;
          const std::size_t at = static_cast<std::size_t>(9 * j + 3 * (f + 1) + (k + 1));
          t[at] = BasisValue(i, h, valueRadius, x, false);
          t[45 + at] = BasisValue(i, h, derivativeRadius, x, true);
        }
    }
  }
}

void SplineBasis::FillCornerValueTable(std::vector<CornerValueTable>& tables, double valueRadius,
                                       double derivativeRadius) const {
  tables.resize(static_cast<std::size_t>(std::max(depth_ + 1, 0)), CornerValueTable{});
  for (int i = 0; i <= depth_; ++i) {
    CornerValueTable& t = tables[static_cast<std::size_t>(i)];
    const double w = 1.0 / static_cast<double>(1 << i);
    for (int j = 0; j < 5; ++j) {
      const int h = ClassRepresentative(j, 1 << i);
      for (int k = 0; k <= 4; ++k)
        for (int l = 0; l <= 2; ++l) {
          const double x = (h - 2 + k + l / 2.0) * w;
          // The index 2k + l counts half cells from h - 2, so even values are corners and odd ones
          // cell centres. A shared corner is written twice from the same position, as with k = 0,
          // l = 2 and k = 1, l = 0.
          const std::size_t at = static_cast<std::size_t>(11 * j + 2 * k + l);
          t[at] = BasisValue(i, h, valueRadius, x, false);
          t[55 + at] = BasisValue(i, h, derivativeRadius, x, true);
        }
    }
  }
}

double LookupIntegral(const std::vector<IntegralTable>& tables, int depth, int o1, int o2, bool derivative1,
                      bool derivative2, bool childParent) {
  if (depth < 0 || depth >= static_cast<int>(tables.size())) return 0;
  const int block = (derivative1 ? 1 : 0) + (derivative2 ? 2 : 0);
  const double* entries = tables[static_cast<std::size_t>(depth)].data() + 75 * block;
  const int r = 1 << depth;
  if (!childParent) {
    if (o1 < 0 || o2 < 0 || o1 >= r || o2 >= r || std::abs(o2 - o1) > 2) return 0;
    return entries[5 * OffsetClass(o1, r) + (o2 - o1) + 2];
  }
  if (depth < 1 || o1 < 0 || o2 < 0) return 0;
  const int pr = r / 2;
  const int e = o1 >> 1;
  if (e >= pr || o2 >= pr || std::abs(o2 - e) > 2) return 0;
  // Example: depth 3, o1 = 5, o2 = 3 gives parent cell 2 of 4, class 3, right child, so the entry
  // is 25 + 5 * 7 + 1 + 2 = 63.
  return entries[25 + 5 * (2 * OffsetClass(e, pr) + (o1 & 1)) + (o2 - e) + 2];
}

double LookupCornerValue(const std::vector<CornerValueTable>& tables, int depth, int cell, int corner, int o,
                         bool derivative, bool parent) {
  if (corner != 0 && corner != 1) {
    ConsoleErr("[WARNING] Clamping corner to {{0,1}}\n");
    corner = corner < 0 ? 0 : 1;
  }
  const std::size_t half = derivative ? 55 : 0;
  if (!parent) {
    if (depth < 0 || depth >= static_cast<int>(tables.size())) return 0;
    const int r = 1 << depth;
    if (cell < 0 || o < 0 || cell >= r || o >= r || std::abs(cell - o) > 2) return 0;
    // Cell 3, corner 1, o = 2 gives half-cell index 2 * 2 + 4 = 8, two cells above the function's
    // own low corner.
    return tables[static_cast<std::size_t>(depth)][half + static_cast<std::size_t>(11 * OffsetClass(o, r) + 2 * (cell + corner - o) + 4)];
  }
  // Only the parent's table is read, so a cell may be one depth finer than the last table.
  if (depth < 1 || depth - 1 >= static_cast<int>(tables.size()) || cell < 0 || o < 0) return 0;
  const int pr = 1 << (depth - 1);
  if ((cell >> 1) >= pr || o >= pr || std::abs((cell >> 1) - o) > 2) return 0;
  // One child cell is half a parent cell, so the corner offset needs no factor 2 here, whereas o
  // does.
  return tables[static_cast<std::size_t>(depth - 1)][half + static_cast<std::size_t>(11 * OffsetClass(o, pr) + (cell + corner - 2 * o) + 4)];
}

}  // namespace quarra::poisson
