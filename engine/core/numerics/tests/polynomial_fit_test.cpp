/*
 * Exercises the bounds-checked arrays, the matrix products, determinant and inverse, and the
 * polynomial fit that takes those arrays. ErrorOf turns a thrown exception into text, so one
 * comparison covers both its type and its message. The fit tests start from samples with known
 * coefficients, go on to samples that cannot determine a quadratic, and end by holding
 * QuadraticValueAtLast to exactly the result of PolynomialFit with unit weights.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "engine/core/numerics/PolynomialFit.h"

namespace {

using quarra::Array1D;
using quarra::Array2D;

// Only the two exception types expected here become text; another type passes through and fails
// the test.
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return std::string("out_of_range: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  }
  return "";
}

TEST(Arrays, CheckedAccessAndProducts) {
  Array1D v(3);
  Array2D m(2, 3);
  Array1D none;
  Array2D empty;
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(m[1][2], 0.0);
  EXPECT_EQ(ErrorOf([&] { v[3]; }), "out_of_range: Array1D::operator[]: index out of range");
  EXPECT_EQ(ErrorOf([&] { none[0]; }), "out_of_range: Array1D::operator[]: index out of range");
  EXPECT_EQ(ErrorOf([&] { m[2]; }), "out_of_range: Array2D::operator[]: index out of range");
  EXPECT_EQ(ErrorOf([&] { empty[0]; }), "out_of_range: Array2D::operator[]: index out of range");

  Array2D c;
  // The inner sizes must agree: a 2 x 3 array times itself pairs 3 columns with 2 rows.
  EXPECT_EQ(ErrorOf([&] { quarra::Multiply(m, m, c); }),
            "invalid_argument: Array2D::Mut: invalid dimensions");
  EXPECT_EQ(ErrorOf([&] { quarra::Multiply(m, Array1D(2), v); }),
            "invalid_argument: Array2D::Mut: invalid dimensions");
  // Two empty operands agree in size, yet the product is refused rather than giving an empty
  // result.
  EXPECT_EQ(ErrorOf([&] { quarra::Multiply(empty, empty, c); }),
            "invalid_argument: Array2D::Mut: invalid dimensions");

  // [1 2 3; 4 5 6] · [1 0; 0 1; 1 1] = [4 5; 10 11], and in place.
  for (int i = 0; i < 6; ++i) m[size_t(i / 3)][i % 3] = i + 1;
  Array2D b(3, 2);
  b[0][0] = b[1][1] = b[2][0] = b[2][1] = 1;
  // The result is also the left operand and shrinks from 2 x 3 to 2 x 2, so Multiply must finish
  // reading m before it replaces it.
  quarra::Multiply(m, b, m);
  ASSERT_EQ(m.Rows(), 2u);
  ASSERT_EQ(m.Columns(), 2u);
  EXPECT_EQ(m[0][0], 4);
  EXPECT_EQ(m[0][1], 5);
  EXPECT_EQ(m[1][0], 10);
  EXPECT_EQ(m[1][1], 11);
  Array1D x(2);
  x[0] = 1;
  x[1] = -1;
  // The vector is operand and result at once: 4 - 5 = -1 and 10 - 11 = -1. Writing x[0] early
  // would spoil the second row.
  quarra::Multiply(m, x, x);
  EXPECT_EQ(x[0], -1);
  EXPECT_EQ(x[1], -1);
}

TEST(Arrays, DeterminantAndInverse) {
  for (size_t n = 1; n <= 5; ++n) {
    Array2D I(n, n);
    for (size_t i = 0; i < n; ++i) I[i][i] = 1;
    EXPECT_EQ(quarra::Determinant(I, n), 1.0) << n;
  }
  Array2D A(3, 3);
  const double values[9] = {2, -1, 0, 1, 3, 2, 0, 1, 4};
  for (size_t i = 0; i < 9; ++i) A[i / 3][i % 3] = values[i];
  // Expanded along the first row: 2 * (3 * 4 - 2 * 1) + 1 * (1 * 4 - 2 * 0) = 24.
  EXPECT_NEAR(quarra::Determinant(A, 3), 2 * 10 + 1 * 4, 1e-12);
  // The size argument selects the upper left 2 x 2 block: 2 * 3 - (-1) * 1 = 7.
  EXPECT_NEAR(quarra::Determinant(A, 2), 7, 1e-12);  // leading block
  Array2D B, P;
  quarra::Invert(A, 3, B);
  quarra::Multiply(A, B, P);
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(P[i][j], i == j ? 1.0 : 0.0, 1e-12);
  // A block larger than the array would read past its rows.
  EXPECT_EQ(ErrorOf([&] { quarra::Determinant(A, 4); }),
            "out_of_range: Array2D::operator[]: index out of range");
}

TEST(PolynomialFit, ExactParabolaAndWeightedFit) {
  auto f = [](double t) { return 0.5 * t * t - 2 * t + 3; };
  const double x[] = {-1, 0, 0.5, 2, 3, 4.5};
  double y[6];
  for (int i = 0; i < 6; ++i) y[i] = f(x[i]);
  // The expected value is f(4.5) = 10.125 - 9 + 3 = 4.125.
  EXPECT_NEAR(quarra::QuadraticValueAtLast(x, y, 6), f(4.5), 1e-5);

  Array2D W(6, 6), cov;
  // Weights run from 1 to 6. The samples lie exactly on the parabola, so unequal positive weights
  // must not move the coefficients.
  for (size_t i = 0; i < 6; ++i) W[i][i] = 1.0 + double(i);
  Array1D c;
  ASSERT_TRUE(quarra::PolynomialFit(x, y, 6, 2, false, 0, c, W, cov));
  ASSERT_EQ(c.Size(), 3u);
  EXPECT_NEAR(c[0], 3, 1e-9);
  EXPECT_NEAR(c[1], -2, 1e-9);
  EXPECT_NEAR(c[2], 0.5, 1e-9);
  EXPECT_EQ(cov.Rows(), 3u);

  // Fixed intercept: only the slope of y = 1 + 2t is fitted.
  const double lx[] = {1, 2, 3};
  const double ly[] = {3, 5, 7};
  Array2D W3(3, 3);
  for (size_t i = 0; i < 3; ++i) W3[i][i] = 1;
  // With the intercept held at 1, the remainders 2, 4, 6 over x = 1, 2, 3 give slope 2. c[0] is
  // compared exactly because it is given, not solved for.
  ASSERT_TRUE(quarra::PolynomialFit(lx, ly, 3, 1, true, 1.0, c, W3, cov));
  EXPECT_EQ(c[0], 1.0);
  EXPECT_NEAR(c[1], 2.0, 1e-12);
  // W is still the 6 x 6 matrix from above, which does not match three samples.
  EXPECT_THROW(quarra::PolynomialFit(lx, ly, 3, 1, false, 0, c, W, cov), std::invalid_argument);
}

TEST(PolynomialFit, UndeterminedQuadraticFallsBackToLastSample) {
  struct Case {
    double x[3], y[3];
    size_t n;
  } cases[] = {
      {{0.1, 0.7, 1.3}, {2, -1, 4.25}, 3},  // three distinct x: exact, so the last y
      {{0.1, 0.7, 0.7}, {2, -1, 4.25}, 3},  // two equal x: singular normal matrix
      {{0.3, 0.3, 0.3}, {1, 2, 3}, 3},
      {{1, 2, 0}, {5, 6, 0}, 2},
      {{1, 0, 0}, {7, 0, 0}, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(quarra::QuadraticValueAtLast(c.x, c.y, c.n), c.y[c.n - 1], 1e-5) << c.x[1];
  Array1D coef;
  Array2D W(3, 3), cov;
  for (size_t i = 0; i < 3; ++i) W[i][i] = 1;
  // PolynomialFit reports the singular case as false; for the same samples QuadraticValueAtLast
  // has to give the last y instead.
  EXPECT_FALSE(quarra::PolynomialFit(cases[1].x, cases[1].y, 3, 2, false, 0, coef, W, cov));
  // With no samples there is no last y, so the result is zero and the null pointers must not be
  // read.
  EXPECT_EQ(quarra::QuadraticValueAtLast(nullptr, nullptr, 0), 0.0f);
}

TEST(PolynomialFit, QuadraticValueOnTheStackIsTheGeneralFitToTheBit) {
  // The general fit with unit weights, evaluated as the smoothing does.
  auto general = [](const double* x, const double* y, size_t n) {
    Array2D W(n, n), cov;
    for (size_t i = 0; i < n; ++i) W[i][i] = 1;
    Array1D c;
    if (!quarra::PolynomialFit(x, y, n, 2, false, 0.0, c, W, cov)) return float(y[n - 1]);
    const double t = x[n - 1];
    return float(c[0] + c[1] * t + c[2] * t * t);
  };
  // The fixed seed repeats the same samples on every run of a build, so a mismatch can be
  // reproduced.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-40.0, 40.0);
  struct Case {
    const char* name;
    bool sampleIndex;  // x = 0, 1, 2, … as the orientation filter passes
    bool repeatX;      // every x twice: fewer distinct x
  } cases[] = {{"sample index", true, false}, {"random x", false, false}, {"repeated x", false, true}};
  for (const Case& c : cases) {
    // Sizes 1 and 2 cannot determine three coefficients and so take the fallback; the largest, 33,
    // fits the arrays of 40.
    for (size_t n : {1u, 2u, 3u, 5u, 7u, 10u, 31u, 32u, 33u}) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      double x[40], y[40];
      for (size_t i = 0; i < n; ++i) {
        // An odd i copies the x before it. With n = 3 that leaves two distinct x, too few for a
        // quadratic; n = 5 leaves three.
        x[i] = c.sampleIndex ? double(i) : (c.repeatX && i % 2 ? x[i - 1] : value(random));
        y[i] = value(random);
      }
      // Compared without tolerance: both paths must round alike at each step, so even reordering a
      // sum in one of them can fail here.
      EXPECT_EQ(quarra::QuadraticValueAtLast(x, y, n), general(x, y, n));
    }
  }
}

}  // namespace
