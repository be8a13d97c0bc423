/*
 * Checks the boundary-folded quadratic B-splines in one dimension and the tables built from them,
 * each layer against a more direct one. Piece weights are compared with hand-placed values,
 * closed-form integrals with numerical quadrature, and the tables with BasisDot and BasisValue.
 * The last test then checks that the octree's operator entries are products of those
 * one-dimensional integrals. SetUpBasis comes before every query or table build; its mode, -1, 0
 * or 1, subtracts, omits or adds the mirrored function at the domain ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"
#include "engine/reconstruction/spline/SplineBasis.h"
#include "engine/reconstruction/spline/SplineElements.h"

namespace quarra::poisson {
namespace {

using Cell = std::array<std::int32_t, 3>;

TEST(SplineElements, PlacementMirrorsAndClearedMargin) {
  // Each cell holds integer weights for the left, middle and right piece. Offset o puts piece 0 in
  // cell o-1, piece 1 in cell o and piece 2 in cell o+1, so offset 0 loses its left piece over the
  // edge.
  const SplineElements plain(8, 0, 0, 0);
  EXPECT_EQ(plain.cells[0], (Cell{0, 1, 0}));
  EXPECT_EQ(plain.cells[1], (Cell{0, 0, 1}));
  for (int i = 2; i < 8; ++i) EXPECT_EQ(plain.cells[static_cast<std::size_t>(i)], (Cell{0, 0, 0}));
  EXPECT_EQ(plain.denominator, 1);
  // The mirror at -1 reaches cell 0 with its right piece.
  const SplineElements folded(8, 0, 1, 0);
  EXPECT_EQ(folded.cells[0], (Cell{0, 1, 1}));
  EXPECT_EQ(folded.cells[1], (Cell{0, 0, 1}));
  const SplineElements high(8, 7, -1, 0);
  EXPECT_EQ(high.cells[7], (Cell{-1, 1, 0}));
  EXPECT_EQ(high.cells[6], (Cell{1, 0, 0}));
  // One cell: every mirror reaches it.
  const SplineElements single(1, 0, 1, 0);
  EXPECT_EQ(single.cells[0], (Cell{1, 1, 1}));
  const SplineElements interior(8, 4, 0, 2);
  EXPECT_EQ(interior.cells[3], (Cell{1, 0, 0}));
  EXPECT_EQ(interior.cells[5], (Cell{0, 0, 1}));
  const SplineElements cleared(8, 0, 0, 2);
  for (const Cell& c : cleared.cells) EXPECT_EQ(c, (Cell{0, 0, 0}));
  // Up-sampling keeps the function: compare on sample points.
  const SplineElements fine = folded.UpSample();
  EXPECT_EQ(fine.denominator, 4);
  // Finds the cell, then sums its weighted pieces at the local position t. Dividing by the
  // denominator matters, since up-sampling keeps integer weights over 4 in place of fractions. The
  // clamp puts x = 1 in the last cell.
  auto value = [](const SplineElements& e, double x) {
    const int r = e.Resolution();
    const int cell = std::min(static_cast<int>(x * r), r - 1);
    const double t = x * r - cell;
    double v = 0;
    for (int k = 0; k < 3; ++k) v += e.cells[static_cast<std::size_t>(cell)][static_cast<std::size_t>(k)] * BSplinePiece(k)(t);
    return v / e.denominator;
  };
  for (double x = 0.01; x < 1; x += 0.05) EXPECT_NEAR(value(fine, x), value(folded, x), 1e-14) << x;
}

TEST(SplineBasis, OffsetClassesAndTheBaseFunction) {
  // Offsets near either end get a class of their own and the interior ones share class 2, so a
  // table needs five rows per depth. With two cells, just classes 0 and 1 occur.
  const int expected[8] = {0, 1, 2, 2, 2, 2, 3, 4};
  for (int o = 0; o < 8; ++o) EXPECT_EQ(OffsetClass(o, 8), expected[o]);
  EXPECT_EQ(OffsetClass(0, 2), 0);
  EXPECT_EQ(OffsetClass(1, 2), 1);
  SplineBasis basis;
  basis.SetUpBasis(4, 0);
  EXPECT_NEAR(basis.BaseFunction()(0.0), 0.75, 1e-15);
  EXPECT_NEAR(basis.BaseFunction()(0.5), 0.5, 1e-15);
  EXPECT_NEAR(basis.BaseFunction()(1.5), 0.0, 1e-15);
  // Function (3, 5): centre 5.5 / 8, width 1/8.
  EXPECT_NEAR(basis.BasisValue(3, 5, 0, 5.5 / 8, false), 0.75, 1e-14);
  // Half a width right of the centre the base function has slope -1; shrinking it to width 1/8
  // multiplies that by 8.
  EXPECT_NEAR(basis.BasisValue(3, 5, 0, 6.0 / 8, true), -8.0, 1e-12);
  EXPECT_EQ(basis.BasisValue(3, 8, 0, 0.99, false), 0.0);
  EXPECT_EQ(basis.BasisValue(3, -1, 0, 0.01, false), 0.0);
  // Smoothing averages over the window.
  const double radius = 0.05, x = 0.6;
  double mean = 0;
  const int n = 2000;
  // The window [0.55, 0.65] crosses the knot at 0.625, so the smoothed value has to blend two
  // pieces. The tolerance leaves room for the midpoint rule's own error.
  for (int i = 0; i < n; ++i) mean += basis.BasisValue(3, 5, 0, x - radius + (i + 0.5) * 2 * radius / n, false) / n;
  EXPECT_NEAR(basis.BasisValue(3, 5, radius, x, false), mean, 1e-7);
  // The piece table holds the function on its three cells.
  const auto& pieces = basis.PieceTable(SplineBasis::FunctionIndex(3, 5));
  for (int k = 0; k < 3; ++k) {
    const double at = (4 + k + 0.3) / 8;
    EXPECT_NEAR(pieces[static_cast<std::size_t>(k)](at), basis.BasisValue(3, 5, 0, at, false), 1e-13);
  }
}

// Gauss-Legendre with three points is exact for the quartic products on every cell.
double Quadrature(const SplineBasis& basis, int d1, int o1, int d2, int o2, bool dv1, bool dv2, bool margin) {
  const auto& f1 = basis.Function(SplineBasis::FunctionIndex(d1, o1));
  const auto& f2 = basis.Function(SplineBasis::FunctionIndex(d2, o2));
  const auto g1 = f1.Derivative(), g2 = f2.Derivative();
  // The grid has to be the finer one: the coarser function's knots are among its cell borders, so
  // both factors are single polynomials on each cell and the rule stays exact.
  const int dmax = std::max(d1, d2);
  const int r = 1 << dmax;
  const double w = 1.0 / r;
  double lo = 0, hi = 1;
  // The margin keeps just the middle half, once one function is at depth 2 or finer. Then r is at
  // least 4, so 0.25 and 0.75 fall on cell borders and whole cells can be skipped; at r = 8, cells
  // 2 to 5 count.
  if (margin && (d1 >= 2 || d2 >= 2)) {
    lo = 0.25;
    hi = 0.75;
  }
  const double nodes[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)}, weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  double sum = 0;
  for (int c = 0; c < r; ++c) {
    if ((c + 1) * w <= lo || c * w >= hi) continue;
    for (int q = 0; q < 3; ++q) {
      const double x = (c + 0.5 + 0.5 * nodes[q]) * w;
      sum += weights[q] * 0.5 * w * (dv1 ? g1(x) : f1(x)) * (dv2 ? g2(x) : f2(x));
    }
  }
  return sum;
}

TEST(SplineBasis, BasisDotEqualsQuadratureOfTheFoldedFunctions) {
  for (int mode : {-1, 0, 1}) {
    SplineBasis basis;
    basis.SetUpBasis(5, mode);
    const bool margin = mode == 0;
    int compared = 0;
    for (int d1 = 0; d1 <= 5; ++d1)
      for (int d2 = 0; d2 <= 5; ++d2)
        for (int o1 = 0; o1 < (1 << d1); ++o1)
          for (int o2 = 0; o2 < (1 << d2); ++o2) {
            // Skip pairs whose supports are apart (their zero is checked below).
            const double c1 = (o1 + 0.5) / (1 << d1), c2 = (o2 + 0.5) / (1 << d2);
            // A function spans 1.5 of its own widths on each side of its centre, so centres
            // further apart than both half spans cannot overlap.
            if (std::fabs(c1 - c2) > 1.5 / (1 << d1) + 1.5 / (1 << d2)) continue;
            for (int dv = 0; dv < 4; ++dv) {
              const bool dv1 = dv & 1, dv2 = dv & 2;
              const double exact = basis.BasisDot(d1, o1, d2, o2, dv1, dv2, margin);
              const double quad = Quadrature(basis, d1, o1, d2, o2, dv1, dv2, margin);
              ASSERT_NEAR(exact, quad, 1e-12 * std::max(1.0, std::fabs(quad)))
                  << "mode " << mode << " (" << d1 << "," << o1 << ") (" << d2 << "," << o2 << ") " << dv;
              ++compared;
            }
          }
    EXPECT_GT(compared, 5000);
    EXPECT_EQ(basis.BasisDot(5, 3, 5, 9, false, false, margin), 0.0);
    EXPECT_EQ(basis.BasisDot(5, 32, 5, 31, false, false, margin), 0.0);
    EXPECT_EQ(basis.BasisDot(5, -1, 5, 0, false, false, margin), 0.0);
  }
}

TEST(SplineBasis, FoldingRaisesOrLowersTheBoundarySelfIntegral) {
  SplineBasis neumann, dirichlet;
  neumann.SetUpBasis(4, 1);
  dirichlet.SetUpBasis(4, -1);
  // Offset 6 of 16 lies clear of both ends, so both modes give 0.55 widths. At offset 0 the mirror
  // is one width away, and their overlap of 13/60 widths is added or subtracted: about 0.767 / 16
  // against 0.333 / 16.
  const double interior = neumann.BasisDot(4, 6, 4, 6, false, false, false);
  EXPECT_NEAR(interior, 0.55 / 16, 1e-15);
  EXPECT_NEAR(dirichlet.BasisDot(4, 6, 4, 6, false, false, false), interior, 1e-15);
  EXPECT_GT(neumann.BasisDot(4, 0, 4, 0, false, false, false), interior);
  EXPECT_LT(dirichlet.BasisDot(4, 0, 4, 0, false, false, false), interior);
  EXPECT_GT(neumann.BasisDot(4, 15, 4, 15, false, false, false), interior);
  // Interior derivative products: w^-1 for itself, -w^-1/3 one apart, -w^-1/6 two apart.
  EXPECT_NEAR(neumann.BasisDot(4, 6, 4, 6, true, true, false), 16.0, 1e-12);
  // Over the five neighbours these sum to zero, 16 - 2 * 16/3 - 2 * 16/6 = 0, because the
  // functions add up to a constant, whose derivative vanishes.
  EXPECT_NEAR(neumann.BasisDot(4, 6, 4, 7, true, true, false), -16.0 / 3, 1e-12);
  EXPECT_NEAR(neumann.BasisDot(4, 6, 4, 8, true, true, false), -16.0 / 6, 1e-12);
}

TEST(SplineBasis, IntegralTablesAnswerEveryPairWithinTwo) {
  for (int mode : {-1, 1}) {
    SplineBasis basis;
    basis.SetUpBasis(5, mode);
    std::vector<IntegralTable> tables;
    basis.BuildIntegralTables(tables, false);
    ASSERT_EQ(tables.size(), 6u);
    for (int d = 0; d <= 5; ++d) {
      const int r = 1 << d;
      for (int dv = 0; dv < 4; ++dv) {
        const bool dv1 = dv & 1, dv2 = dv & 2;
        for (int o1 = 0; o1 < r; ++o1) {
          // The scan goes one step past the table's reach and over both ends of the range, where
          // the lookup must answer zero instead of reading a neighbouring entry.
          for (int o2 = o1 - 3; o2 <= o1 + 3; ++o2) {
            const double expected = std::abs(o2 - o1) > 2 || o2 < 0 || o2 >= r ? 0.0
                                                                                : basis.BasisDot(d, o1, d, o2, dv1, dv2, false);
            ASSERT_NEAR(LookupIntegral(tables, d, o1, o2, dv1, dv2, false), expected, 1e-13)
                << mode << " " << d << " " << o1 << " " << o2 << " " << dv;
          }
          if (d == 0) continue;
          // The window of two is measured from the parent's offset on the coarser grid of r / 2
          // cells. At depth 4, o1 = 5 has parent 2, and offsets 0 to 4 are compared with BasisDot.
          for (int o2 = (o1 >> 1) - 3; o2 <= (o1 >> 1) + 3; ++o2) {
            const double expected = std::abs(o2 - (o1 >> 1)) > 2 || o2 < 0 || o2 >= r / 2
                                        ? 0.0
                                        : basis.BasisDot(d, o1, d - 1, o2, dv1, dv2, false);
            ASSERT_NEAR(LookupIntegral(tables, d, o1, o2, dv1, dv2, true), expected, 1e-13)
                << mode << " " << d << " " << o1 << " " << o2 << " " << dv << " child-parent";
          }
        }
      }
    }
    EXPECT_EQ(LookupIntegral(tables, 6, 0, 0, false, false, false), 0.0);
    EXPECT_EQ(LookupIntegral(tables, -1, 0, 0, false, false, false), 0.0);
    EXPECT_EQ(LookupIntegral(tables, 0, 0, 0, false, false, true), 0.0);
  }
}

TEST(SplineBasis, ValueTablesHoldTheFunctionAtCornersAndCellCentres) {
  testing::ConsoleLines console;
  for (int mode : {-1, 0, 1}) {
    SplineBasis basis;
    basis.SetUpBasis(5, mode);
    std::vector<CornerValueTable> corners;
    std::vector<CentreValueTable> centres;
    basis.FillCornerValueTable(corners, 0, 0);
    basis.FillCentreValueTable(centres, 0, 0);
    ASSERT_EQ(corners.size(), 6u);
    ASSERT_EQ(centres.size(), 6u);
    for (int d = 0; d <= 5; ++d) {
      const int r = 1 << d;
      const double w = 1.0 / r;
      for (int o = 0; o < r; ++o)
        for (int cell = std::max(0, o - 2); cell <= std::min(r - 1, o + 2); ++cell)
          for (int corner = 0; corner < 2; ++corner)
            for (bool derivative : {false, true}) {
              const double x = (cell + corner) * w;
              ASSERT_NEAR(LookupCornerValue(corners, d, cell, corner, o, derivative, false),
                          basis.BasisValue(d, o, 0, x, derivative), 1e-12)
                  << mode << " " << d << " " << cell << " " << corner << " " << o;
              if (d >= 1 && std::abs((cell >> 1) - (o >> 1)) <= 2) {
                const int parent = o >> 1;
                ASSERT_NEAR(LookupCornerValue(corners, d, cell, corner, parent, derivative, true),
                            basis.BasisValue(d - 1, parent, 0, x, derivative), 1e-12);
              }
            }
      for (int o = 0; o < r; ++o)
        for (int n = std::max(0, o - 1); n <= std::min(r - 1, o + 1); ++n)
          for (int k = 0; k < 3; ++k) {
            const double x = (n + (k + 1) / 4.0) * w;
            // Each depth holds 45 values, then 45 derivatives: five offset classes, three cells
            // around the function, three positions at 1/4, 1/2 and 3/4 of a cell. At depth 3, o =
            // 5, n = 6, k = 1 give 9 * 2 + 3 * 2 + 1 = 25, with the derivative at 70.
            const std::size_t at = static_cast<std::size_t>(9 * OffsetClass(o, r) + 3 * (n - o + 1) + k);
            ASSERT_NEAR(centres[static_cast<std::size_t>(d)][at], basis.BasisValue(d, o, 0, x, false), 1e-12);
            ASSERT_NEAR(centres[static_cast<std::size_t>(d)][45 + at], basis.BasisValue(d, o, 0, x, true), 1e-12);
          }
    }
    EXPECT_EQ(LookupCornerValue(corners, 3, 0, 0, 3, false, false), 0.0);  // three apart
    EXPECT_EQ(LookupCornerValue(corners, 3, 8, 0, 7, false, false), 0.0);
    EXPECT_EQ(LookupCornerValue(corners, 0, 0, 0, 0, false, true), 0.0);
  }
  EXPECT_TRUE(console.lines.empty());
  SplineBasis basis;
  basis.SetUpBasis(3, 1);
  std::vector<CornerValueTable> corners;
  basis.FillCornerValueTable(corners, 0, 0);
  // Corner 2 is clamped to 1 and -3 to 0, each with one warning; the count is cumulative, hence 1
  // and then 2.
  EXPECT_EQ(LookupCornerValue(corners, 3, 4, 2, 4, false, false), LookupCornerValue(corners, 3, 4, 1, 4, false, false));
  EXPECT_EQ(console.Count("[WARNING] Clamping corner to {0,1}\n"), 1);
  EXPECT_EQ(LookupCornerValue(corners, 3, 4, -3, 4, false, false), LookupCornerValue(corners, 3, 4, 0, 4, false, false));
  EXPECT_EQ(console.Count("[WARNING] Clamping corner to {0,1}\n"), 2);
}

TEST(OperatorEntries, LaplacianAndDivergenceAreProductsOfOneDimensionalIntegrals) {
  SplineBasis basis;
  basis.SetUpBasis(4, 1);
  std::vector<IntegralTable> tables;
  basis.BuildIntegralTables(tables, false);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 200; ++trial) {
    const bool childParent = trial % 2 == 1;
    const int d = 4;
    std::uniform_int_distribution<int> fine(0, 15), step(-2, 2);
    int o1[3], o2[3];
    for (int a = 0; a < 3; ++a) {
      o1[a] = fine(rng);
      // Odd trials pair a depth 4 function with one of depth 3, so the start offset is halved and
      // clamped to 0..7 instead of 0..15. Steps of at most two keep each pair within the tables'
      // reach.
      o2[a] = std::clamp((childParent ? o1[a] / 2 : o1[a]) + step(rng), 0, childParent ? 7 : 15);
    }
    const int d2 = childParent ? d - 1 : d;
    double v[3], dd[3], vd[3], dvv[3];
    for (int a = 0; a < 3; ++a) {
      v[a] = basis.BasisDot(d, o1[a], d2, o2[a], false, false, false);
      dd[a] = basis.BasisDot(d, o1[a], d2, o2[a], true, true, false);
      dvv[a] = basis.BasisDot(d, o1[a], d2, o2[a], true, false, false);
      vd[a] = basis.BasisDot(d, o1[a], d2, o2[a], false, true, false);
    }
    // One axis at a time carries both derivatives while the other two contribute plain value
    // integrals, and the three products are added.
    EXPECT_NEAR(Octree::LaplacianEntry(tables, d, o1, o2, childParent),
                dd[0] * v[1] * v[2] + v[0] * dd[1] * v[2] + v[0] * v[1] * dd[2], 1e-12);
    // The last flag selects which function is differentiated: true the first, false the second.
    // The results stay separate per axis instead of being summed.
    const auto first = Octree::DivergenceEntry(tables, d, o1, o2, childParent, true);
    const auto second = Octree::DivergenceEntry(tables, d, o1, o2, childParent, false);
    EXPECT_NEAR(first[0], dvv[0] * v[1] * v[2], 1e-12);
    EXPECT_NEAR(first[1], v[0] * dvv[1] * v[2], 1e-12);
    EXPECT_NEAR(first[2], v[0] * v[1] * dvv[2], 1e-12);
    EXPECT_NEAR(second[0], vd[0] * v[1] * v[2], 1e-12);
    EXPECT_NEAR(second[2], v[0] * v[1] * vd[2], 1e-12);
  }
}

}  // namespace
}  // namespace quarra::poisson
