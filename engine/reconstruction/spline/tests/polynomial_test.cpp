/*
 * Checks the spline building blocks against values worked out by hand and against identities such
 * as partition of unity or matrix times inverse. The tests share no state, and the random ones use
 * fixed seeds, so their inputs repeat from run to run.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/reconstruction/spline/DenseVector.h"
#include "engine/reconstruction/spline/Inverse4x4.h"
#include "engine/reconstruction/spline/PiecewisePolynomial.h"
#include "engine/reconstruction/spline/PolynomialRoots.h"
#include "engine/reconstruction/spline/SplineBasis.h"

namespace quarra::poisson {
namespace {

TEST(BSplinePieces, EndValuesAndPartitionOfUnity) {
  const double at0[3] = {0, 0.5, 0.5}, at1[3] = {0.5, 0.5, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(BSplinePiece(i)(0.0), at0[i]);
    EXPECT_DOUBLE_EQ(BSplinePiece(i)(1.0), at1[i]);
  }
  // The step 1/16 is exact in binary, so the loop also tests x = 1 itself.
  for (double x = 0; x <= 1.0; x += 0.0625)
    EXPECT_NEAR(BSplinePiece(0)(x) + BSplinePiece(1)(x) + BSplinePiece(2)(x), 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(BSplinePiece(0)(0.5), 0.125);
  EXPECT_DOUBLE_EQ(BSplinePiece(1)(0.5), 0.75);
}

TEST(PiecewisePolynomial, BoxSmoothsToTheHatAndThenTheQuadraticSpline) {
  PiecewisePolynomial<0> box;
  Polynomial<0> one;
  one.c[0] = 1;
  box.SetPieces({{one, -0.5}, {-one, 0.5}});
  const auto hat = box.Smooth(0.5);
  // Smoothing turns the starts -0.5 and 0.5 into -1, 0, 0 and 1; the two at 0 merge.
  ASSERT_EQ(hat.size(), 3u);
  for (auto [x, v] : {std::pair{-1.5, 0.0}, {-1.0, 0.0}, {-0.5, 0.5}, {0.0, 1.0}, {0.25, 0.75}, {1.0, 0.0}, {2.0, 0.0}})
    EXPECT_NEAR(hat(x), v, 1e-15) << x;
  const auto spline = hat.Smooth(0.5);
  // The starts are now -1.5, -0.5, 0.5 and 1.5, again after merging equal ones.
  ASSERT_EQ(spline.size(), 4u);
  for (auto [x, v] : {std::pair{0.0, 0.75}, {0.5, 0.5}, {-0.5, 0.5}, {1.0, 0.125}, {-1.0, 0.125}, {1.5, 0.0},
                      {-1.5, 0.0}, {3.0, 0.0}, {0.3, 0.75 - 0.09}})
    EXPECT_NEAR(spline(x), v, 1e-15) << x;
  // The derivative of the spline at 0.5 is -1 (slope of 0.75 - x^2).
  EXPECT_NEAR(spline.Derivative()(0.5), -1.0, 1e-15);
  // A moving average keeps the integral.
  double sum = 0;
  // Midpoint sum with step 0.001. The smoothed spline ends at 1.5 + 0.25 = 1.75, so [-2, 2] covers
  // all of it.
  for (double x = -2; x < 2; x += 1e-3) sum += spline.Smooth(0.25)(x + 5e-4) * 1e-3;
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(PiecewisePolynomial, SetPiecesMergesEqualStartsAndScaleShiftMoveTheFunction) {
  Polynomial<1> a, b, c;
  a.c = {1, 2};
  b.c = {3, 4};
  c.c = {5, 6};
  PiecewisePolynomial<1> f;
  // The pieces are given out of order, and a and c share the start 0, so their coefficients add up
  // to 1 + 5 = 6 and 2 + 6 = 8.
  f.SetPieces({{a, 0.0}, {b, 1.0}, {c, 0.0}});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.pieces[0].start, 0.0);
  EXPECT_EQ(f.pieces[0].p.c[0], 6.0);
  EXPECT_EQ(f.pieces[0].p.c[1], 8.0);
  EXPECT_EQ(f.pieces[1].start, 1.0);
  EXPECT_EQ(CompareStarts(f.pieces[0], f.pieces[1]), -1);
  EXPECT_EQ(CompareStarts(f.pieces[1], f.pieces[0]), 1);
  // Scale and shift: g(x) = f((x - t) / s).
  const auto g = f.ScalePieces(0.25).ShiftPieces(0.375);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 2);
  for (int i = 0; i < 50; ++i) {
    const double x = u(rng);
    EXPECT_NEAR(g(x), f((x - 0.375) / 0.25), 1e-12) << x;
  }
  PiecewisePolynomial<1> z;
  z.ResizePieces(3);
  EXPECT_EQ(z.size(), 3u);
  // All three zeroed pieces start at 0, below 10, so each is evaluated and adds nothing.
  EXPECT_EQ(z(10.0), 0.0);
}

TEST(PolynomialOps, ShiftScaleAndIntegrate) {
  Polynomial<3> p;
  p.c = {1, -2, 0.5, 3};
  for (double x : {-1.5, 0.0, 0.7, 2.0}) {
    EXPECT_NEAR(p.Shift(0.3)(x), p(x - 0.3), 1e-12);
    EXPECT_NEAR(p.Scale(4.0)(x), p(x / 4.0), 1e-12);
  }
  // c0 (b - a) + c1 (b^2 - a^2)/2 + c2 (b^3 - a^3)/3 + c3 (b^4 - a^4)/4.
  EXPECT_NEAR(IntegratePolynomial(p, -1, 2), 3 - 2 * 1.5 + 0.5 * 3 + 3 * 15.0 / 4, 1e-12);
}

TEST(SplineBasis, TheTwentyFiveElementIntegralsAreExactFractions) {
  // The integrals are ready after construction; no SetUpBasis call is needed.
  const SplineBasis basis;
  // Nine quadratic-quadratic products come first, then six quadratic-linear, six linear-quadratic
  // and four linear-linear ones. Entry 9, for example, integrates x^2/2 times x, which gives 1/8.
  const double expected[25] = {1.0 / 20, 13.0 / 120, 1.0 / 120, 13.0 / 120, 9.0 / 20, 13.0 / 120, 1.0 / 120,
                               13.0 / 120, 1.0 / 20, 1.0 / 8, 1.0 / 24, 1.0 / 3, 1.0 / 3, 1.0 / 24, 1.0 / 8,
                               1.0 / 8, 1.0 / 3, 1.0 / 24, 1.0 / 24, 1.0 / 3, 1.0 / 8, 1.0 / 3, 1.0 / 6,
                               1.0 / 6, 1.0 / 3};
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(basis.ElementIntegrals()[static_cast<std::size_t>(i)], expected[i], 1e-16) << i;
}

TEST(PolynomialRoots, QuadraticLinearAndComplexCases) {
  double r[2][2];
  // With neither a quadratic nor a linear term there is nothing to solve for, whatever the
  // constant.
  EXPECT_EQ(SolveQuadratic(0, 0, 5, 1e-12, r), 0);
  // t^2 + 1 has the roots -i and i, the negative imaginary part first.
  ASSERT_EQ(SolveQuadratic(1, 0, 1, 1e-12, r), 2);
  EXPECT_DOUBLE_EQ(r[0][0], 0);
  EXPECT_DOUBLE_EQ(r[0][1], -1);
  EXPECT_DOUBLE_EQ(r[1][0], 0);
  EXPECT_DOUBLE_EQ(r[1][1], 1);
  ASSERT_EQ(SolveQuadratic(1, -3, 2, 1e-12, r), 2);
  EXPECT_DOUBLE_EQ(r[0][0], 1);
  EXPECT_DOUBLE_EQ(r[1][0], 2);
  // A zero leading coefficient leaves 2t - 1 = 0, a single root.
  ASSERT_EQ(SolveQuadratic(0, 2, -1, 1e-12, r), 1);
  EXPECT_DOUBLE_EQ(r[0][0], 0.5);
  // p(t) = 1 + t^2 equals 2 at -1 and 1; never equals 0.
  Polynomial<2> p;
  p.c = {1, 0, 1};
  double roots[2];
  ASSERT_EQ(SolvePolynomialEquals(p, 2, 1e-12, roots), 2);
  EXPECT_DOUBLE_EQ(roots[0], -1);
  EXPECT_DOUBLE_EQ(roots[1], 1);
  // Here the roots are -i and i, and the imaginary parts of size 1 exceed the tolerance, so both
  // are dropped.
  EXPECT_EQ(SolvePolynomialEquals(p, 0, 1e-12, roots), 0);
}

TEST(Inverse4x4, InvertsScaleTranslateAndGeneralMatrices) {
  // Row-major with the translation 3, -1, 7 in the last column and the scales 2, 4, 0.5 on the
  // diagonal.
  const double st[16] = {2, 0, 0, 3, 0, 4, 0, -1, 0, 0, 0.5, 7, 0, 0, 0, 1};
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  double general[16];
  // Filling all 16 entries exercises cofactors that are zero for a scale-and-translate matrix.
  for (double& v : general) v = u(rng);
  for (const double* m : {st, static_cast<const double*>(general)}) {
    double inv[16];
    Inverse4x4(m, inv);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double s = 0;
        for (int k = 0; k < 4; ++k) s += m[4 * i + k] * inv[4 * k + j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
      }
  }
}

TEST(DenseVector, NormAndDifferences) {
  DenseVector v(2);
  v[0] = 3;
  v[1] = 4;
  EXPECT_DOUBLE_EQ(v.Norm(2), 5);
  const DenseVector w = v - 1.0;
  EXPECT_EQ(w.values, (std::vector<double>{2, 3}));
  DenseVector shorter(1);
  shorter[0] = 1;
  // The result takes the length of the left operand: elements missing on the right count as zero,
  // and surplus ones on the right are ignored, as the next check shows.
  EXPECT_EQ((v - shorter).values, (std::vector<double>{2, 4}));
  EXPECT_EQ((shorter - v).values, (std::vector<double>{-2}));
}

}  // namespace
}  // namespace quarra::poisson
