/*
 * Tests the solver from assembly to solution: the accumulated normal equations against dense Eigen
 * products, the conjugate gradient variants against a sparse Cholesky solve, and SolveLinear on
 * singular input. A system is used in a fixed order: values are set and locked, BeginSystem sizes
 * the matrix to the free variables, rows are added between BeginRow and EndRow, and SolveSystem
 * comes last. Tests that inspect the matrix do so without solving.
 */
#include "engine/texture/lscm/LeastSquaresSystem.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <cstring>
#include <random>
#include <set>

#include "engine/texture/lscm/ConjugateGradient.h"
#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/lscm/SolveLinear.h"
#include "engine/texture/lscm/tests/PatchMeshes.h"

namespace quarra {
namespace {

// Sums entries that share a column, so a duplicate would not show in the result; the accumulation
// test checks for duplicates separately. The matrix is taken as square, with each column below
// RowCount().
Eigen::MatrixXd Dense(const SparseMatrix& A) {
  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(A.RowCount(), A.RowCount());
  for (std::int32_t r = 0; r < A.RowCount(); ++r)
    for (const auto& [c, v] : A.Row(r).Pairs()) M(r, c) += v;
  return M;
}

// Rows over 7 variables, 2 of them locked, against the normal equations built from the
// dense row matrix: F^T F for the free columns and -F_free^T (F_locked values).
TEST(LeastSquaresSystem, AccumulatesTheNormalEquationsOfTheFreeVariables) {
  constexpr int kVariables = 7;
  const std::vector<int> lockedVariables = {1, 4};
  const float lockedValues[kVariables] = {0, 0.75f, 0, 0, -2.0f, 0, 0};
  LeastSquaresSystem system(kVariables);
  // Locking comes before BeginSystem because the matrix has one row per free variable: 7 - 2 = 5.
  for (int j : lockedVariables) {
    system.SetValue(j, lockedValues[j]);
    system.Lock(j);
  }
  system.AddCoefficient(0, 5.0f);  // outside a row: dropped
  system.BeginSystem();
  ASSERT_EQ(system.NormalMatrix()->RowCount(), 5);
  // The free variables are 0, 2, 3, 5 and 6, so variable 5 has index 3. Locked variables have no
  // index and report -1.
  EXPECT_EQ(system.FreeIndex(5), 3);
  EXPECT_EQ(system.FreeIndex(4), -1);

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
  std::uniform_int_distribution<int> variable(0, kVariables - 1);
  Eigen::MatrixXd F = Eigen::MatrixXd::Zero(12, kVariables);
  for (int row = 0; row < 12; ++row) {
    system.BeginRow();
    for (int t = 0; t < 4; ++t) {  // a variable may come twice in one row
      const int j = variable(rng);
      const float a = coefficient(rng);
      system.AddCoefficient(j, a);
      // Adds rather than assigns, because a variable drawn twice in a row counts with the sum of
      // its coefficients.
      F(row, j) += a;
    }
    system.AddCoefficient(kVariables, 1.0f);  // beyond the count: dropped
    system.EndRow();
  }
  system.AddCoefficient(2, 9.0f);  // between rows: dropped
  // The dropped coefficients before, within and after the rows must not count as rows of their
  // own.
  EXPECT_EQ(system.RowCount(), 12);

  std::vector<int> free;
  for (int j = 0; j < kVariables; ++j)
    if (!system.IsLocked(j)) free.push_back(j);
  // Splits the columns into free and locked ones. Minimising |Ff x + Fl v|^2 over x gives Ff^T Ff
  // x = -Ff^T Fl v, which is why the locked values appear only on the right-hand side.
  Eigen::MatrixXd Ff(12, free.size()), Fl(12, lockedVariables.size());
  for (std::size_t k = 0; k < free.size(); ++k) Ff.col(k) = F.col(free[k]);
  Eigen::VectorXd values(lockedVariables.size());
  for (std::size_t k = 0; k < lockedVariables.size(); ++k) {
    Fl.col(k) = F.col(lockedVariables[k]);
    values[k] = lockedValues[lockedVariables[k]];
  }
  const Eigen::MatrixXd expected = Ff.transpose() * Ff;
  const Eigen::VectorXd expectedB = -Ff.transpose() * (Fl * values);

  const Eigen::MatrixXd A = Dense(*system.NormalMatrix());
  EXPECT_LT((A - expected).cwiseAbs().maxCoeff(), 1e-4);
  // Symmetry matters to the solvers, since conjugate gradients assume it. The limit is tighter
  // than the one above, which compares float sums with a double reference.
  EXPECT_LT((A - A.transpose()).cwiseAbs().maxCoeff(), 1e-6);
  const DenseVector& b = *system.RightHandSide();
  for (std::size_t k = 0; k < free.size(); ++k) EXPECT_NEAR(b[k], expectedB[k], 1e-4) << k;
  // Every column appears once per row.
  for (std::int32_t r = 0; r < 5; ++r) {
    std::set<std::int32_t> columns;
    // insert().second is false for a column already seen in this row.
    for (const auto& [c, v] : system.NormalMatrix()->Row(r).Pairs()) EXPECT_TRUE(columns.insert(c).second);
  }
}

TEST(LeastSquaresSystem, SelfTermAddsItsSquare) {
  LeastSquaresSystem system(2);
  system.BeginSystem();
  system.BeginRow();
  system.AddCoefficient(1, 3.0f);
  system.EndRow();
  // A row with the single coefficient 3 contributes 3 * 3 = 9 to its own diagonal and nothing
  // else, so row 0 stays without entries.
  EXPECT_FLOAT_EQ(Dense(*system.NormalMatrix())(1, 1), 9.0f);
  EXPECT_EQ(system.NormalMatrix()->Row(0).Size(), 0u);
}

// With no free variable there is nothing to solve. The row evaluates to 0 - 1.5 = -1.5 and cannot
// be reduced, yet the solve still counts as a success.
TEST(LeastSquaresSystem, AllLockedConvergesAndKeepsTheValues) {
  LeastSquaresSystem system(4);
  for (int j = 0; j < 4; ++j) {
    system.SetValue(j, 0.5f * j);
    system.Lock(j);
  }
  system.BeginSystem();
  system.BeginRow();
  system.AddCoefficient(0, 1.0f);
  system.AddCoefficient(3, -1.0f);
  system.EndRow();
  EXPECT_TRUE(system.SolveSystem());
  EXPECT_EQ(system.GetState(), LeastSquaresSystem::Solved);
  // Exact comparison is fine: multiples of 0.5 are represented exactly, and locked values must
  // come back unchanged.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(system.Value(j), 0.5f * j);
  // After this solve the matrix can no longer be fetched, so a caller that needs it has to read it
  // before SolveSystem.
  EXPECT_EQ(system.NormalMatrix(), nullptr);
}

TEST(ConjugateGradient, BothVariantsMatchACholeskySolveOnAPatchSystem) {
  // Eight rings give 1 + 3 * 8 * 9 = 217 vertices, hence 434 coordinates before the pinned ones
  // are taken out.
  testing::ConformalSystem s = testing::MakeConformalSystem(testing::MakeDiskPatch(8, 0.8));
  const std::int32_t n = s.A.RowCount();
  ASSERT_GT(n, 300);
  std::vector<Eigen::Triplet<double>> triplets;
  for (std::int32_t r = 0; r < n; ++r)
    for (const auto& [c, v] : s.A.Row(r).Pairs()) triplets.emplace_back(r, c, v);
  Eigen::SparseMatrix<double> A(n, n);
  A.setFromTriplets(triplets.begin(), triplets.end());
  Eigen::VectorXd b(n);
  for (std::int32_t i = 0; i < n; ++i) b[i] = s.b[i];
  // The reference is a direct solve in double precision. Eigen's factorisation reads only the
  // lower triangle by default, so it relies on the matrix being symmetric.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(A);
  ASSERT_EQ(ldlt.info(), Eigen::Success);
  const Eigen::VectorXd expected = ldlt.solve(b);

  // Error norm relative to the reference solution, which makes the limit independent of the
  // patch's scale.
  auto relative = [&](const DenseVector& x) {
    Eigen::VectorXd v(n);
    for (std::int32_t i = 0; i < n; ++i) v[i] = x[i];
    return (v - expected).norm() / expected.norm();
  };
  DenseVector D(n);
  // Get needs a mutable row because it inserts a missing diagonal as 0; the division relies on
  // every diagonal being non-zero.
  for (std::int32_t i = 0; i < n; ++i) D[i] = 1.5f / s.A.Row(i).Get(i);
  const SolverSettings settings;
  DenseVector x = s.b;
  std::int32_t iterations = 0;
  EXPECT_TRUE(JacobiConjugateGradient(settings, s.A, D, s.b, x, &iterations));
  EXPECT_LT(relative(x), 1e-4) << iterations << " iterations";
  // x holds the previous solution by now; resetting it makes the second variant start from the
  // same point instead of from the answer.
  x = s.b;
  EXPECT_TRUE(ConjugateGradient(settings, s.A, s.b, x, &iterations));
  EXPECT_LT(relative(x), 1e-4) << iterations << " iterations";
  x = DenseVector(n);
  EXPECT_TRUE(SolveLinear(s.A, s.b, x));
  EXPECT_LT(relative(x), 1e-4);
}

// A singular path Laplacian with a right-hand side outside its range: neither method
// converges, and the result is the plain method's last iterate from x = b.
TEST(SolveLinear, InconsistentSingularSystemFailsWithThePlainIterate) {
  constexpr std::int32_t n = 40;
  SparseMatrix A(n);
  // Each of the 39 links adds 1 to two diagonals and -1 to the two entries joining them, so
  // diagonals are 1 at the ends and 2 between. Every row sums to 0, which makes the constant
  // vector a null vector.
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    A.Row(i).Add(i, 1.0f);
    A.Row(i).Add(i + 1, -1.0f);
    A.Row(i + 1).Add(i + 1, 1.0f);
    A.Row(i + 1).Add(i, -1.0f);
  }
  DenseVector b(n);
  // A solution would need the entries of b to sum to 0; here they sum to 40 + 0.01 * 780 = 47.8.
  for (std::int32_t i = 0; i < n; ++i) b[i] = 1.0f + 0.01f * i;  // mostly along the null vector
  DenseVector plain = b;
  EXPECT_FALSE(ConjugateGradient(SolverSettings{}, A, b, plain));
  DenseVector D(n), jacobi = b;
  for (std::int32_t i = 0; i < n; ++i) D[i] = 1.5f / A.Row(i).Get(i);
  EXPECT_FALSE(JacobiConjugateGradient(SolverSettings{}, A, D, b, jacobi));

  // Starts as zeros although the plain run started from b: the bitwise match below shows that the
  // result does not come from an iteration begun at these zeros.
  DenseVector x(n);
  EXPECT_FALSE(SolveLinear(A, b, x));
  // Compares bits, so both runs must sum in the same order. That holds because the row entries
  // keep their order: every diagonal already exists, and Get inserts nothing.
  EXPECT_EQ(std::memcmp(x.Data(), plain.Data(), n * sizeof(float)), 0);
  // Guards the check above: if both methods ended on the same bits, it could not tell whose
  // iterate was returned.
  EXPECT_NE(std::memcmp(x.Data(), jacobi.Data(), n * sizeof(float)), 0);
}

TEST(SolveLinear, MissingDiagonalIsInsertedAndZeroRightHandSideIterates) {
  SparseMatrix A(2);
  A.Row(0).Add(0, 2.0f);
  // An explicit 0 is still stored as an entry, so the diagonal that the solve inserts becomes the
  // second pair of row 1.
  A.Row(1).Add(0, 0.0f);
  DenseVector b(2), x(2);
  b[0] = 0.0f;
  // The return value is ignored; this call is made for its effect on the matrix, checked next.
  SolveLinear(A, b, x);
  ASSERT_EQ(A.Row(1).Size(), 2u);
  EXPECT_EQ(A.Row(1).Pairs()[1], (std::pair<std::int32_t, float>{1, 0.0f}));
  // Zero b and zero start: the residual is exactly 0, which meets the threshold 0.
  EXPECT_TRUE(SolveLinear(A, b, x));
}

}  // namespace
}  // namespace quarra
