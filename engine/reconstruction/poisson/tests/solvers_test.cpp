#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/SparseSymmetricMatrix.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;

// The symmetric filling of a dense symmetric matrix: diagonal halved, each pair once in
// the row of the smaller index.
void FillSymmetric(const Eigen::MatrixXd& dense, SparseSymmetricMatrix& m) {
  const int n = static_cast<int>(dense.rows());
  m.Resize(n);
  for (int i = 0; i < n; ++i) {
    std::vector<MatrixEntry> row{{i, dense(i, i) / 2}};
    for (int j = i + 1; j < n; ++j)
      if (dense(i, j) != 0) row.push_back({j, dense(i, j)});
    m.SetRowSize(i, static_cast<int>(row.size()));
    std::copy(row.begin(), row.end(), m.Row(i));
  }
}

// A random symmetric positive definite matrix in the symmetric filling (diagonal
// halved, each pair once in the row of the smaller index) and as a dense reference.
void RandomSpd(int n, unsigned seed, SparseSymmetricMatrix& m, Eigen::MatrixXd& dense) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::bernoulli_distribution keep(0.2);
  dense = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (keep(rng)) dense(i, j) = dense(j, i) = u(rng);
  for (int i = 0; i < n; ++i) dense(i, i) = dense.row(i).cwiseAbs().sum() + 0.5 + std::fabs(u(rng));
  FillSymmetric(dense, m);
}

TEST(SparseSymmetricMatrix, ProductsCountTheStoredDiagonalTwice) {
  SparseSymmetricMatrix m;
  m.Resize(1);
  ASSERT_TRUE(m.SetRowSize(0, 1));
  m.Row(0)[0] = {0, 3.0};
  const double x[1] = {2.0};
  double out[1] = {0};
  m.Multiply(x, out);
  EXPECT_EQ(out[0], 12.0);
  std::vector<std::vector<double>> buffers(3);
  m.Multiply(x, out, buffers, false);
  EXPECT_EQ(out[0], 12.0);
  // Rows outside the matrix are ignored; Resize(0) leaves nothing.
  EXPECT_TRUE(m.SetRowSize(5, 4));
  EXPECT_EQ(m.Entries(), 1);
  m.Resize(0);
  EXPECT_EQ(m.Rows(), 0);
}

TEST(SparseSymmetricMatrix, ParallelProductEqualsTheSerialOneForAnyThreadCount) {
  SparseSymmetricMatrix m;
  Eigen::MatrixXd dense;
  RandomSpd(97, 3, m, dense);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(97), serial(97), parallel(97);
  for (double& v : x) v = u(rng);
  m.Multiply(x.data(), serial.data());
  Eigen::VectorXd ex = Eigen::Map<Eigen::VectorXd>(x.data(), 97);
  const Eigen::VectorXd reference = dense * ex;
  double mean = 0;
  for (double v : x) mean += v / 97;
  for (int i = 0; i < 97; ++i) EXPECT_NEAR(serial[static_cast<std::size_t>(i)], reference(i), 1e-12);
  for (int threads = 1; threads <= 8; ++threads) {
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(threads));
    m.Multiply(x.data(), parallel.data(), buffers, false);
    for (int i = 0; i < 97; ++i) ASSERT_NEAR(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)], 1e-12) << threads;
    m.Multiply(x.data(), parallel.data(), buffers, true);
    for (int i = 0; i < 97; ++i)
      ASSERT_NEAR(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)] + mean, 1e-12) << threads;
  }
}

TEST(SparseSymmetricMatrix, ConjugateGradientsReachTheDenseSolution) {
  for (unsigned seed : {7u, 8u}) {
    // A random sparse SPD part on top of an ill-conditioned chain, so that the solve
    // runs past the residual refresh at 50 iterations.
    SparseSymmetricMatrix random;
    Eigen::MatrixXd dense;
    const int n = 300;
    RandomSpd(n, seed, random, dense);
    dense *= 1e-3;
    for (int i = 0; i < n; ++i) {
      dense(i, i) += 2.0;
      if (i + 1 < n) dense(i, i + 1) = dense(i + 1, i) = dense(i, i + 1) - 1.0;
    }
    SparseSymmetricMatrix m;
    FillSymmetric(dense, m);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> b(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n), 5.0);
    for (double& v : b) v = u(rng);
    const Eigen::VectorXd expected = dense.ldlt().solve(Eigen::Map<Eigen::VectorXd>(b.data(), n));
    std::vector<std::vector<double>> buffers(4);
    const int iterations = m.SolveCG(b.data(), 5000, x.data(), buffers, 1e-10, true, false, false);
    EXPECT_GT(iterations, 50);
    EXPECT_LT(iterations, 5000);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(x[static_cast<std::size_t>(i)], expected(i), 1e-6 * expected.cwiseAbs().maxCoeff());
    // Started at the solution: nothing to do.
    std::vector<double> exact(expected.data(), expected.data() + n);
    EXPECT_EQ(m.SolveCG(b.data(), 100, exact.data(), buffers, 1e-6, false, false, false), 0);
    EXPECT_EQ(m.SolveCG(b.data(), 0, x.data(), buffers, 1e-6, true, false, false), 0);
    // The squared system of a well-conditioned matrix has the same solution.
    Eigen::MatrixXd spd;
    RandomSpd(n, seed + 10, random, spd);
    const Eigen::VectorXd well = spd.ldlt().solve(Eigen::Map<Eigen::VectorXd>(b.data(), n));
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    random.SolveCG(b.data(), 2000, y.data(), buffers, 1e-12, true, false, true);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(y[static_cast<std::size_t>(i)], well(i), 1e-8);
  }
}

// Symmetric filling of a banded SPD matrix: row i couples to i + 1 and i + 2500, so that
// products scatter across the cut between row blocks.
void BandedSpd(int n, SparseSymmetricMatrix& m) {
  m.Resize(n);
  for (int i = 0; i < n; ++i) {
    std::vector<MatrixEntry> row{{i, 3.0 + (i % 7) * 0.1}};
    if (i + 1 < n) row.push_back({i + 1, -0.7});
    if (i + 2500 < n) row.push_back({i + 2500, 0.3});
    m.SetRowSize(i, static_cast<int>(row.size()));
    std::copy(row.begin(), row.end(), m.Row(i));
  }
}

TEST(SparseSymmetricMatrix, LargeProductsAndSolvesAgreeAcrossTeamSizes) {
  // Large enough to be cut into several row blocks (vector loops too) for a team.
  const int n = 70001;
  SparseSymmetricMatrix m;
  BandedSpd(n, m);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(static_cast<std::size_t>(n)), serial(static_cast<std::size_t>(n)), parallel(static_cast<std::size_t>(n));
  for (double& v : x) v = u(rng);
  m.Multiply(x.data(), serial.data());
  double mean = 0;
  for (double v : x) mean += v;
  mean /= n;
  for (int threads : {1, 2, 3, 8}) {
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(threads));
    m.Multiply(x.data(), parallel.data(), buffers, false);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)], 1e-12) << threads;
    m.Multiply(x.data(), parallel.data(), buffers, true);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)] + mean, 1e-12) << threads;
  }
  // Conjugate gradients: the same answer with any team, and bit for bit the same on a
  // second run with the same team. The first rows carry most of the right-hand side, so
  // that an inner product that loses a block goes wrong.
  for (int i = 0; i < n / 3; ++i) x[static_cast<std::size_t>(i)] *= 100;
  std::vector<double> one(static_cast<std::size_t>(n), 0.0);
  std::vector<std::vector<double>> single(1), team(4);
  const int iterations = m.SolveCG(x.data(), 500, one.data(), single, 1e-10, true, false, false);
  EXPECT_GT(iterations, 5);
  for (int run = 0; run < 2; ++run) {
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    // Other roundings may move the stopping point by an iteration, no more.
    EXPECT_NEAR(m.SolveCG(x.data(), 500, y.data(), team, 1e-10, true, false, false), iterations, 1);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(y[static_cast<std::size_t>(i)], one[static_cast<std::size_t>(i)], 1e-9);
    if (run == 0) parallel = y;
    else EXPECT_EQ(y, parallel);
  }
}

TEST(SparseSymmetricMatrix, GaussSeidelSweepsBlocksAndKeepsZeroDiagonalRows) {
  // Full filling of a tridiagonal system; even and odd rows form two uncoupled blocks.
  // The large one cuts each block into row blocks for a team.
  for (int n : {40, 10001}) {
    SparseSymmetricMatrix m;
    m.Resize(n);
    for (int i = 0; i < n; ++i) {
      std::vector<MatrixEntry> row{{i, i == 17 ? 0.0 : 4.0}};
      if (i > 0) row.push_back({i - 1, -1.0});
      if (i + 1 < n) row.push_back({i + 1, -1.0});
      m.SetRowSize(i, static_cast<int>(row.size()));
      std::copy(row.begin(), row.end(), m.Row(i));
    }
    std::vector<std::vector<int>> blocks(2);
    for (int i = 0; i < n; ++i) blocks[static_cast<std::size_t>(i & 1)].push_back(i);
    std::vector<double> b(static_cast<std::size_t>(n), 1.0), x(static_cast<std::size_t>(n), 0.0);
    x[17] = 123.0;
    std::vector<double> alone = x;
    for (int sweep = 0; sweep < 200; ++sweep) {
      EXPECT_EQ(m.GaussSeidel(blocks, b.data(), x.data(), sweep % 2 == 0, 4, 0), n);
      m.GaussSeidel(blocks, b.data(), alone.data(), sweep % 2 == 0, 1, 0);
    }
    EXPECT_EQ(x, alone) << n;
    EXPECT_EQ(x[17], 123.0);
    // Every other row satisfies its equation.
    for (int i = 0; i < n; ++i) {
      if (i == 17) continue;
      double r = -b[static_cast<std::size_t>(i)];
      for (int k = 0; k < m.RowSize(i); ++k) r += m.Row(i)[k].Value * x[static_cast<std::size_t>(m.Row(i)[k].N)];
      ASSERT_NEAR(r, 0.0, 1e-10) << n << " " << i;
    }
  }
  SparseSymmetricMatrix m;
  m.Resize(1);
  m.SetRowSize(0, 1);
  m.Row(0)[0] = {0, 4.0};
  // An offset shifts the unknowns and right-hand side read by row i.
  std::vector<double> shifted(static_cast<std::size_t>(6), 0.0), bs(static_cast<std::size_t>(6), 0.0);
  bs[5] = 8.0;
  std::vector<std::vector<int>> first{{0}};
  m.GaussSeidel(first, bs.data(), shifted.data(), true, 1, 5);
  EXPECT_EQ(shifted[5], 2.0);
}

TEST(DepthTransfer, WeightsAtTheBoxAndInside) {
  FreshAllocator fresh;
  Octree octree;
  struct Case {
    int boundary, offset, start;
    double w0, w1;
  } cases[] = {{1, 0, 1, 1.0, 0}, {-1, 0, 1, 0.5, 0}, {0, 0, 1, 0.75, 0}, {1, 15, 0, 0, 1.0},
               {1, 6, 0, 0.25, 0.75}, {1, 7, 1, 0.75, 0.25}, {-1, 7, 1, 0.75, 0.25}};
  for (const Case& c : cases) {
    octree.SetBoundaryType(c.boundary);
    int start = -1;
    double w[2];
    octree.TransferWeights(c.offset, 4, start, w);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(w[0], c.w0);
    EXPECT_EQ(w[1], c.w1);
  }
}

TEST(DepthTransfer, RestrictionIsTheTransposeOfProlongation) {
  for (int threads : {1, 4}) {
    FreshAllocator fresh;
    Octree octree;
    octree.threads = threads;
    octree.SetBoundaryType(1);
    testing::GrowRandomTree(octree.tree, 4, 0.6, 21);
    std::vector<std::int32_t> map;
    ASSERT_TRUE(octree.RefineNeighborhoods(map));
    const SortedNodeTable& t = octree.sNodes;
    std::mt19937 rng(22);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int d = 1; d < t.depthLevels; ++d) {
      const int nf = t.DepthEnd(d) - t.DepthBegin(d), nc = t.DepthEnd(d - 1) - t.DepthBegin(d - 1);
      std::vector<double> f(static_cast<std::size_t>(nf)), c(static_cast<std::size_t>(nc)), rf(static_cast<std::size_t>(nc), 0.0),
          pc(static_cast<std::size_t>(nf), 0.0);
      for (double& v : f) v = u(rng);
      for (double& v : c) v = u(rng);
      octree.RestrictToCoarser(d, f.data(), rf.data());
      octree.ProlongToFiner(d, c.data(), pc.data());
      double lhs = 0, rhs = 0;
      for (int i = 0; i < nc; ++i) lhs += rf[static_cast<std::size_t>(i)] * c[static_cast<std::size_t>(i)];
      for (int i = 0; i < nf; ++i) rhs += f[static_cast<std::size_t>(i)] * pc[static_cast<std::size_t>(i)];
      EXPECT_NEAR(lhs, rhs, 1e-10) << d;
      EXPECT_NE(lhs, 0.0);
      // The 3-vector form moves each component alike.
      std::vector<std::array<double, 3>> c3(static_cast<std::size_t>(nc)), p3(static_cast<std::size_t>(nf));
      for (int i = 0; i < nc; ++i) c3[static_cast<std::size_t>(i)] = {c[static_cast<std::size_t>(i)], 2 * c[static_cast<std::size_t>(i)], 0};
      octree.ProlongToFiner(d, c3.data(), p3.data());
      for (int i = 0; i < nf; ++i) {
        EXPECT_NEAR(p3[static_cast<std::size_t>(i)][0], pc[static_cast<std::size_t>(i)], 1e-12);
        EXPECT_NEAR(p3[static_cast<std::size_t>(i)][1], 2 * pc[static_cast<std::size_t>(i)], 1e-12);
      }
    }
    // Nothing moves at or below the minimum depth.
    octree.minDepth = 2;
    std::vector<double> c(64, 1.0), p(512, 0.0);
    octree.ProlongToFiner(2, c.data(), p.data());
    for (double v : p) EXPECT_EQ(v, 0.0);
  }
}

}  // namespace
}  // namespace quarra::poisson
