/*
 * Checks the dense vectors, matrices and LU solver by running the same data through Eigen or
 * through sums small enough to do by hand. Random matrices are built in Eigen, copied over element
 * by element, and the results compared within rounding. Misuse is checked through standard output:
 * a test starts a capture, makes the calls, then compares the exact text, so the order of the
 * calls is part of what is tested.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <cstdio>
#include <random>
#include <string>

#include "engine/core/numerics/TSquareMatrix.h"

namespace {

using namespace quarra::Algebra;

// Ends the capture begun by CaptureStdout, so the two must be called in pairs. The flush moves
// text still held in the stdio buffer into the capture.
std::string Captured() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TVector<double> Vec(std::initializer_list<double> v) {
  TVector<double> out(uint32_t(v.size()));
  uint32_t i = 0;
  for (double x : v) out.At(i++) = x;
  return out;
}

// Adding n to the diagonal keeps the matrix far from singular, even without pivoting. For n = 7 a
// diagonal entry lies between 6 and 8, while the six others in its row sum to at most 6 in
// magnitude.
Eigen::MatrixXd RandomWellConditioned(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  Eigen::MatrixXd A(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A(i, j) = u(rng);
  A += double(n) * Eigen::MatrixXd::Identity(n, n);
  return A;
}

// Copies through At by row and column, so the storage order of the two libraries need not agree.
// The resize comes first because M may arrive empty.
void Load(const Eigen::MatrixXd& A, TMatrix<double>& M) {
  M.Resize(uint32_t(A.rows()), uint32_t(A.cols()));
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < A.cols(); ++j) M.At(uint32_t(i), uint32_t(j)) = A(i, j);
}

TEST(DenseVector, Statistics) {
  // The threshold is 1e-6 times the largest magnitude, here 1e-6, so 1e-7 counts as zero and one
  // element remains.
  EXPECT_EQ(Vec({0, 1e-7, 1}).Norm(0), 1.0);
  // The mean is 0 while the deviation is 1; the ratio is expected to be 0, not infinity.
  EXPECT_EQ(Vec({-1, 1}).RelativeStdDev(), 0.0);
  const TVector<double> v = Vec({3, -4, 1, 2, -7});
  EXPECT_DOUBLE_EQ(v.Norm(1), 17.0);
  EXPECT_DOUBLE_EQ(v.Norm(2), std::sqrt(79.0));
  EXPECT_DOUBLE_EQ(v.MaxAbs(), 7.0);
  EXPECT_DOUBLE_EQ(v.MinAbs(), 1.0);
  EXPECT_DOUBLE_EQ(v.Max(), 3.0);
  EXPECT_DOUBLE_EQ(v.Min(), -7.0);
  EXPECT_DOUBLE_EQ(v.Sum(), -5.0);
  EXPECT_DOUBLE_EQ(v.Mean(), -1.0);
  // The mean is −1, so the deviations are 4, −3, 2, 3 and −6. The squares are divided by the count
  // 5, not by 4.
  EXPECT_DOUBLE_EQ(v.StdDev(), std::sqrt((16 + 9 + 4 + 9 + 36) / 5.0));
  // Dividing by the mean of −1 keeps its sign, so the relative deviation can be negative.
  EXPECT_DOUBLE_EQ(v.RelativeStdDev(), -v.StdDev());
  // The base class, through virtual element access, agrees with the direct loops.
  const TBaseVector<double>& base = v;
  // The qualified name bypasses the override and runs the base implementation on the same
  // elements.
  EXPECT_DOUBLE_EQ(base.TBaseVector<double>::StdDev(), v.StdDev());
  EXPECT_DOUBLE_EQ(base.TBaseVector<double>::Norm(2), v.Norm(2));

  const TVector<double> empty;
  for (double s : {empty.Norm(0), empty.Norm(1), empty.Norm(2), empty.MaxAbs(), empty.MinAbs(),
                   empty.Max(), empty.Min(), empty.Sum(), empty.Mean(), empty.StdDev(),
                   empty.RelativeStdDev()})
    EXPECT_EQ(s, 0.0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(v.Norm(3), 0.0);
  EXPECT_EQ(v.TBaseVector<double>::Norm(0), 0.0);
  EXPECT_EQ(Captured(),
            "Required norm not implemented. Only L0, L1, L2 available\n"
            "Required norm not implemented. Only L1, L2 available\n");

  const double a[] = {1, 5, -5, 5};
  uint32_t index = 99;
  EXPECT_EQ(VectorMaxAbs(a, 4, &index), 5.0);
  EXPECT_EQ(index, 1u);  // the first of the equal extremes
  EXPECT_EQ(VectorMax(a, 4, &index), 5.0);
  EXPECT_EQ(index, 1u);
}

TEST(DenseVector, AddSubtractKeepToTheShorterLength) {
  TVector<double> v = Vec({1, 2, 3});
  // Add touches two elements and gives 11, 22, 3; Subtract then takes 1 from all three and ignores
  // the two surplus operands.
  v.Add(Vec({10, 20}));
  v.Subtract(Vec({1, 1, 1, 1, 1}));
  EXPECT_EQ(v.Get(0), 10.0);
  EXPECT_EQ(v.Get(1), 21.0);
  EXPECT_EQ(v.Get(2), 2.0);
}

TEST(DenseMatrix, ProductModes) {
  std::mt19937 rng(5);
  const Eigen::MatrixXd A = Eigen::MatrixXd::Random(5, 7);
  const Eigen::VectorXd x = Eigen::VectorXd::Random(7);
  TMatrix<double> M;
  Load(A, M);
  TVector<double> xv(7);
  for (int i = 0; i < 7; ++i) xv.At(uint32_t(i)) = x(i);
  const Eigen::VectorXd Ax = A * x;
  // Outputs start at 1, and the expected value is base + sign·Ax. Assigning discards the old 1,
  // hence base 0; mode 7 is no named mode and must act as an assignment.
  struct Case {
    ProductMode mode;
    double sign, base;
  } cases[] = {{PRODUCT_ADD, 1, 1}, {PRODUCT_SUBTRACT, -1, 1}, {PRODUCT_ASSIGN, 1, 0},
               {ProductMode(7), 1, 0}};
  for (const Case& c : cases) {
    TVector<double> direct(5), generic(5);
    for (uint32_t i = 0; i < 5; ++i) direct.At(i) = generic.At(i) = 1;
    M.Apply(xv, direct, c.mode);
    M.MultiplyVector(xv, generic, c.mode);
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_NEAR(direct.Get(i), c.base + c.sign * Ax(i), 1e-12) << "mode " << c.mode;
      EXPECT_NEAR(generic.Get(i), direct.Get(i), 1e-12);
    }
  }
  // Matrix product and the aggregate statistics.
  const Eigen::MatrixXd B = Eigen::MatrixXd::Random(7, 3);
  TMatrix<double> MB, C(5, 3);
  Load(B, MB);
  C.MultiplyMatrices(M, MB, PRODUCT_ASSIGN);
  const Eigen::MatrixXd AB = A * B;
  for (uint32_t i = 0; i < 5; ++i)
    for (uint32_t j = 0; j < 3; ++j) EXPECT_NEAR(C.Get(i, j), AB(i, j), 1e-12);
  EXPECT_NEAR(M.Sum(), A.sum(), 1e-12);
  // Extremes are copies of single elements and can be compared exactly. Sums and products may be
  // added up in another order, so they get a tolerance.
  EXPECT_EQ(M.MaxAbs(), A.cwiseAbs().maxCoeff());
  EXPECT_EQ(M.Min(), A.minCoeff());
  EXPECT_NEAR(M.RowDot(1, 3), A.row(1).dot(A.row(3)), 1e-12);

  // Operands that do not fit leave the output alone.
  TVector<double> shortOut(2);
  testing::internal::CaptureStdout();
  M.Apply(xv, shortOut, PRODUCT_ASSIGN);
  EXPECT_EQ(Captured(), "Dimensions don't match\n");
  EXPECT_EQ(shortOut.Get(0), 0.0);
}

TEST(SquareMatrix, LuSolveMatchesEigenForEveryPivotMode) {
  std::mt19937 rng(11);
  for (int n : {1, 2, 7, 33}) {
    for (PivotMode pivot : {PIVOT_NONE, PIVOT_PARTIAL, PIVOT_COMPLETE}) {
      for (bool zeroLead : {false, true}) {
        // Without pivoting a zero lead cannot be divided by, and a 1×1 matrix with a zero lead is
        // singular, so neither case has a solution to compare.
        if (zeroLead && (pivot == PIVOT_NONE || n == 1)) continue;
        Eigen::MatrixXd A = RandomWellConditioned(n, rng);
        if (zeroLead) A(0, 0) = 0;
        const Eigen::VectorXd b = Eigen::VectorXd::Random(n);
        const Eigen::VectorXd expected = A.fullPivLu().solve(b);
        TSquareMatrix<double> M(uint32_t(n), pivot);
        Load(A, M);
        TVector<double> bv{uint32_t(n)}, s{uint32_t(n)};
        for (int i = 0; i < n; ++i) bv.At(uint32_t(i)) = b(i);
        M.DecomposeLU();
        ASSERT_TRUE(M.IsLU());
        M.ApplyInverse(bv, s, PRODUCT_ASSIGN);
        for (int i = 0; i < n; ++i)
          EXPECT_NEAR(s.Get(uint32_t(i)), expected(i), 1e-10)
              << "n " << n << " pivot " << pivot << " zero lead " << zeroLead;
        // Apply in LU form solves too, here in place.
        M.Apply(bv, bv, PRODUCT_ASSIGN);
        EXPECT_NEAR(bv.Get(0), expected(0), 1e-10);
      }
    }
  }
}

TEST(SquareMatrix, ZeroLeadWithoutPivotingGivesZeroForThatUnknown) {
  std::mt19937 rng(3);
  Eigen::MatrixXd A = RandomWellConditioned(6, rng);
  A(0, 0) = 0;
  TSquareMatrix<double> M(6, PIVOT_NONE);
  Load(A, M);
  TVector<double> b(6), s(6);
  for (uint32_t i = 0; i < 6; ++i) b.At(i) = 1.0 + i;
  M.DecomposeLU();
  M.ApplyInverse(b, s, PRODUCT_ASSIGN);
  // With no row exchange the first pivot stays 0. Its unknown must become 0, since an infinity or
  // NaN there would spread into the other unknowns.
  EXPECT_EQ(s.Get(0), 0.0);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(s.Get(i)));
}

TEST(SquareMatrix, SingularPivotGivesZeroComponent) {
  // The third column is zero, so the last pivot is 0 and the third unknown is undetermined. The
  // right side 2, 1, 3 fits the rows, and the expected answer 1, 1, 0 solves the system exactly.
  const double rows[3][3] = {{2, 0, 0}, {0, 1, 0}, {2, 1, 0}};
  TSquareMatrix<double> M(3, PIVOT_PARTIAL);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 3; ++j) M.At(i, j) = rows[i][j];
  M.DecomposeLU();
  TVector<double> b = Vec({2, 1, 3}), s(3);
  M.ApplyInverse(b, s, PRODUCT_ASSIGN);
  EXPECT_EQ(s.Get(0), 1.0);
  EXPECT_EQ(s.Get(1), 1.0);
  EXPECT_EQ(s.Get(2), 0.0);
}

TEST(SquareMatrix, LuFormStateMessages) {
  TSquareMatrix<double> M(2, PIVOT_PARTIAL);
  M.At(0, 0) = 1;
  M.At(0, 1) = 2;
  M.At(1, 0) = 4;
  M.At(1, 1) = 3;
  M.DecomposeLU();
  // The factors as they stand now are the reference for the checks below, so the test needs no
  // knowledge of how they are laid out.
  const double lu[4] = {M.Get(0, 0), M.Get(0, 1), M.Get(1, 0), M.Get(1, 1)};
  testing::internal::CaptureStdout();
  M.DecomposeLU();
  // Rows prints its message but still returns usable row pointers, which here lead to the factors.
  double** rows = M.Rows();
  TMatrix<double> G(2, 2);
  M.SetGram(G, PRODUCT_ADD);
  EXPECT_EQ(Captured(),
            "Already in LU form.\n"
            "Must not be in LU form. You have to call ApplyInverse() first.\n"
            "Matrix can't be in LU form.\n");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[1][1], lu[3]);
  EXPECT_EQ(M.Get(0, 0), lu[0]);
  EXPECT_EQ(M.Get(0, 1), lu[1]);
  EXPECT_EQ(M.Get(1, 0), lu[2]);
  EXPECT_TRUE(M.IsLU());
  M.SetZero();
  EXPECT_FALSE(M.IsLU());
}

TEST(SquareMatrix, GramMatchesEigenForAnyThreadCount) {
  // The thread count is a setting of the process and outlives the test, so it is put back at the
  // end.
  const int saved = omp_get_max_threads();
  const Eigen::MatrixXd A = Eigen::MatrixXd::Random(37, 23);
  const Eigen::MatrixXd expected = A * A.transpose();
  TMatrix<double> M;
  Load(A, M);
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    TSquareMatrix<double> G(37);
    G.DecomposeLU();  // assigning leaves the LU form first
    G.SetGram(M, PRODUCT_ASSIGN);
    // Adding and then subtracting the same product passes through 2·A·Aᵀ and returns to A·Aᵀ, so
    // one comparison covers all three modes. The 37 rows do not divide evenly among 3 or 8
    // threads.
    G.SetGram(M, PRODUCT_ADD);
    G.SetGram(M, PRODUCT_SUBTRACT);
    for (uint32_t i = 0; i < 37; ++i)
      for (uint32_t j = 0; j < 37; ++j)
        ASSERT_NEAR(G.Get(i, j), expected(i, j), 1e-12) << threads << " threads " << i << "," << j;
  }
  omp_set_num_threads(saved);
}

}  // namespace
