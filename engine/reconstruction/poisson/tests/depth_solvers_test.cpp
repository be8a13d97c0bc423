/*
 * Checks the depth solvers, the multigrid schedule and a whole small reconstruction. Single depths
 * are compared with a dense Eigen factorisation of the same matrix, captured console lines tell
 * which solver ran at which depth, and the solved sphere is judged by the sign of its function at
 * random points. The Sphere fixture goes from samples through the tree to constraints and integral
 * tables; the tests then hand copies of its constraints to the solvers.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <regex>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;
using testing::SphereSamples;

// Holds what a depth solve needs, for a tree of the given depth over 3000 samples. The order of
// calls matters: BuildSampleTree makes the tree and the normals, and ComputeDivergenceConstraints
// turns those normals into the right-hand side.
struct Sphere {
  explicit Sphere(int depth) : stream(3000, 5) {
    octree.threads = 2;
    SampleTreeParameters p;
    p.maxDepth = depth;
    p.roiDepth = depth;
    p.fullDepth = 2;
    p.splatDepth = depth - 2;
    p.scaleFactor = 1.2;
    stream.Rewind();
    octree.BuildSampleTree(stream, p, samples, normals, density, centre);
    octree.ComputeDivergenceConstraints(normals, constraints);
    octree.fData.BuildIntegralTables(integrals, false);
  }
  SphereSamples stream;
  Octree octree;
  SamplePoints samples;
  NormalField normals;
  std::vector<double> density, centre, constraints;
  std::vector<IntegralTable> integrals;
};

// The dense system of a depth from its symmetric rows (no coarser solution).
void DenseSystem(Octree& octree, SamplePoints& samples, const std::vector<IntegralTable>& integrals, int d,
                 std::vector<double> constraints, Eigen::MatrixXd& a, Eigen::VectorXd& b) {
  const SortedNodeTable& t = octree.sNodes;
  const int s0 = t.DepthBegin(d), n = t.DepthEnd(d) - s0;
  std::vector<double> zero(t.nodes.size(), 0.0);
  SparseSymmetricMatrix m;
  octree.BuildDepthMatrix(samples, m, constraints, integrals, d, zero, true);
  a = Eigen::MatrixXd::Zero(n, n);
  for (int r = 0; r < n; ++r)
    for (int k = 0; k < m.RowSize(r); ++k) {
      // Adding each entry at (r, N) and at (N, r) rebuilds the full matrix; a halved diagonal
      // entry lands twice on the same element, which restores it.
      a(r, m.Row(r)[k].N) += m.Row(r)[k].Value;
      a(m.Row(r)[k].N, r) += m.Row(r)[k].Value;
    }
  b.resize(n);
  for (int i = 0; i < n; ++i) b(i) = constraints[static_cast<std::size_t>(s0 + i)];
}

TEST(DepthSolvers, ConjugateGradientsAndGaussSeidelReachTheDenseSolution) {
  FreshAllocator fresh;
  ConsoleLines console;
  Sphere s(4);
  const SortedNodeTable& t = s.octree.sNodes;
  for (int d : {3, 4}) {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    DenseSystem(s.octree, s.samples, s.integrals, d, s.constraints, a, b);
    const Eigen::VectorXd expected = a.ldlt().solve(b);
    // The tolerances below are relative to the largest entry of the reference, so an all-zero
    // reference must be ruled out first.
    const double scale = expected.cwiseAbs().maxCoeff();
    ASSERT_GT(scale, 0);
    const int s0 = t.DepthBegin(d), n = t.DepthEnd(d) - s0;
    {
      std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0), constraints = s.constraints;
      Octree::DepthNorms norms;
      const int done = s.octree.SolveDepthCG(s.samples, d, s.integrals, solution, constraints, coarser, 5000, false, &norms, 1e-9);
      EXPECT_GT(done, 0);
      EXPECT_LT(norms.after, 1e-10 * norms.before);
      for (int i = 0; i < n; ++i) ASSERT_NEAR(solution[static_cast<std::size_t>(s0 + i)], expected(i), 1e-6 * scale) << d;
    }
    {
      std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0), constraints = s.constraints;
      Octree::DepthNorms norms;
      EXPECT_EQ(s.octree.SolveDepthGS(s.samples, d, s.integrals, solution, constraints, coarser, 400, false, &norms, false), 400);
      EXPECT_LT(norms.after, 1e-6 * norms.before);
      for (int i = 0; i < n; ++i) ASSERT_NEAR(solution[static_cast<std::size_t>(s0 + i)], expected(i), 1e-3 * scale) << d;
      // Every slice got exactly 400 sweeps of all its rows.
      const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
      for (int z = 0; z < (1 << d); ++z)
        EXPECT_EQ(s.octree.lastSweptRows[static_cast<std::size_t>(z)],
                  400 * (slices[static_cast<std::size_t>(z) + 1] - slices[static_cast<std::size_t>(z)]));
    }
  }
  // The timing line of every CG depth, nothing else without the residual display.
  int timing = 0;
  // rfind with position 0 matches only at the start of the text. Two timing lines out of two lines
  // in total also show that Gauss-Seidel, and the fixture built after the capture began, wrote
  // nothing.
  for (const auto& [stream, text] : console.lines) timing += text.rfind("\tEvaluated / Got / Solved in: ", 0) == 0;
  EXPECT_EQ(timing, 2);
  EXPECT_EQ(console.lines.size(), 2u);
}

TEST(DepthSolvers, SweepCountsHoldForShallowDepthsAndZeroIterations) {
  FreshAllocator fresh;
  Sphere s(3);
  const SortedNodeTable& t = s.octree.sNodes;
  // Pairs of depth and sweep count. More sweeps than slices (depth 1 has 2 slices, 5 sweeps),
  // fewer (depth 3 has 8, 2 sweeps) and none at all must each give every slice exactly k passes
  // over its rows.
  for (auto [d, k] : {std::pair{2, 3}, {2, 1}, {3, 2}, {3, 0}, {1, 5}}) {
    std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0), constraints = s.constraints;
    for (bool norms : {false, true}) {
      Octree::DepthNorms out;
      s.octree.SolveDepthGS(s.samples, d, s.integrals, solution, constraints, coarser, k, false, norms ? &out : nullptr, false);
      const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
      for (int z = 0; z < (1 << d); ++z)
        ASSERT_EQ(s.octree.lastSweptRows[static_cast<std::size_t>(z)],
                  k * (slices[static_cast<std::size_t>(z) + 1] - slices[static_cast<std::size_t>(z)]))
            << d << " " << k << " slice " << z;
      if (k == 0) {
        for (double v : solution) EXPECT_EQ(v, 0.0);
      }
    }
  }
  // Zero CG iterations: the system is built, nothing solved.
  std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0), constraints = s.constraints;
  EXPECT_EQ(s.octree.SolveDepthCG(s.samples, 3, s.integrals, solution, constraints, coarser, 0, false, nullptr, 1e-6), 0);
  for (double v : solution) EXPECT_EQ(v, 0.0);
}

TEST(DepthSolvers, ACompleteUnscreenedDepthSolvesWithTheMeanTerm) {
  FreshAllocator fresh;
  Octree octree;
  octree.SetBoundaryType(1);
  // A complete tree of depth 3 has 1 + 8 + 64 + 512 = 585 nodes, so depth 3 fills positions 73 to
  // 584. The node table has to be built after the split, as it records the nodes that exist at
  // that moment.
  ASSERT_TRUE(SplitToDepth(octree.tree, 3));
  BuildNodeTable(octree.sNodes, octree.tree);
  octree.fData.SetUpBasis(3, 1);
  std::vector<IntegralTable> integrals;
  octree.fData.BuildIntegralTables(integrals, false);
  const SortedNodeTable& t = octree.sNodes;
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> constraints(t.nodes.size(), 0.0);
  for (double& c : constraints) c = u(rng);
  SamplePoints none;
  Eigen::MatrixXd a;
  Eigen::VectorXd b;
  DenseSystem(octree, none, integrals, 3, constraints, a, b);
  const int n = 512;
  // The Neumann Laplacian is singular; the mean term (1/n) 1 1^T makes it definite.
  const Eigen::MatrixXd withMean = a + Eigen::MatrixXd::Constant(n, n, 1.0 / n);
  // The bare Laplacian maps a constant vector to zero; the mean term maps it to itself, since 512
  // entries of 1/512 sum to 1. That gives the system a single solution to compare with.
  const Eigen::VectorXd expected = withMean.ldlt().solve(b);
  std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0);
  testing::ConsoleLines quiet;
  octree.minDepth = 3;
  octree.SolveDepthCG(none, 3, integrals, solution, constraints, coarser, 3000, false, nullptr, 1e-12);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(solution[static_cast<std::size_t>(t.DepthBegin(3) + i)], expected(i), 1e-6);
}

TEST(Multigrid, ScheduleOfDepthsAndAStopBeforeTheFirst) {
  FreshAllocator fresh;
  Sphere s(4);
  {
    ConsoleLines console;
    std::vector<double> constraints = s.constraints;
    const auto solution = s.octree.SolveMultigrid(s.samples, constraints, true, 8, 3, 0, 1e-3);
    ASSERT_EQ(solution.size(), s.octree.sNodes.nodes.size());
    // Short tags for the lines: P and the depth, or the solver, its depth and its iteration count.
    // Solver lines are indented by two spaces per depth, so four spaces, GS and a final [8] become
    // GS2x8.
    std::vector<std::string> kinds;
    for (const auto& [stream, text] : console.lines) {
      std::smatch m;
      if (std::regex_match(text, m, std::regex("Processing depth: (\\d+)\n"))) kinds.push_back("P" + m[1].str());
      else if (std::regex_search(text, m, std::regex("^( *)(CG|GS): .*\\[(\\d+)\\]\n")))
        kinds.push_back(m[2].str() + std::to_string(m[1].length() / 2) + "x" + m[3].str());
    }
    // Depth 0 by CG in one iteration (one node), 1..3 by Gauss-Seidel with 8 sweeps,
    // depth 4 beyond the deepest solved depth: no sweep and no line.
    EXPECT_EQ(kinds, (std::vector<std::string>{"P0", "CG0x1", "P1", "GS1x8", "P2", "GS2x8", "P3", "GS3x8", "P4"}));
    double largest = 0;
    for (double v : solution) largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 0);
  }
  {
    std::vector<double> constraints = s.constraints;
    // The run state lives outside the octree, so it is put back right after the call, before any
    // check, and later tests do not start out stopped.
    SetRefineRunState(kRefineRunStopRequested);
    ConsoleLines console;
    const auto solution = s.octree.SolveMultigrid(s.samples, constraints, false, 8, 4, 0, 1e-3);
    SetRefineRunState(kRefineRunReady);
    for (double v : solution) EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(console.lines.empty());
  }
}

}  // namespace
}  // namespace quarra::poisson

namespace quarra::poisson {
namespace {

// Runs the chain from samples to iso value, then classifies points by the function's value minus
// iso. Which sign means inside is not fixed in advance; the test asks for one sign at all inside
// probes and the opposite one outside.
TEST(EndToEnd, TheSolvedSphereSeparatesInsideFromOutside) {
  FreshAllocator fresh;
  testing::ConsoleLines quiet;
  SphereSamples stream(20000, 9);
  Octree octree;
  octree.threads = 4;
  SampleTreeParameters p;
  p.maxDepth = 6;
  p.roiDepth = 6;
  p.splatDepth = 4;
  p.scaleFactor = 1.2;
  SamplePoints samples;
  NormalField normals;
  std::vector<double> density, centre, constraints;
  stream.Rewind();
  ASSERT_EQ(octree.BuildSampleTree(stream, p, samples, normals, density, centre), 20000);
  ASSERT_TRUE(octree.ComputeDivergenceConstraints(normals, constraints));
  normals = NormalField{};
  const auto solution = octree.SolveMultigrid(samples, constraints, false, 8, 6, 0, 1e-3);
  double iso = 0;
  ASSERT_TRUE(octree.ComputeIsoValue(solution, centre, iso));
  // The function at a point: every node's coefficient times its function.
  auto value = [&](const double x[3]) {
    double sum = 0;
    for (const OctNode* n : octree.sNodes.nodes) {
      // nodeNumber is the node's position in the table, which is also how the solution is ordered.
      // Each node's function is a product of three one-dimensional ones, and the loop ends early
      // once the product is 0.
      double v = solution[static_cast<std::size_t>(n->nodeNumber)];
      for (int a = 0; a < 3 && v != 0; ++a) v *= octree.fData.BasisValue(n->Depth(), n->Offset(a), 0, x[a], false);
      sum += v;
    }
    return sum;
  };
  // The sphere of radius 10 sits in a cube of edge 24 around its centre.
  std::mt19937 rng(10);
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> u(0, 1);
  int insideSign = 0, probes[2] = {0, 0};
  for (int k = 0; k < 120; ++k) {
    double dir[3] = {g(rng), g(rng), g(rng)};
    const double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const bool inside = k % 2 == 0;
    // Radii between 7 and 11 are left out: the surface at 10 lies in that band, and close to it
    // the sign is not certain.
    const double r = inside ? 7.0 * u(rng) : 11.0 + 2.0 * u(rng);
    double x[3];
    for (int a = 0; a < 3; ++a) x[a] = 0.5 + r * dir[a] / l / octree.scale;
    bool inCube = true;
    // A radius of 13 along an axis lands at 0.5 + 13 / 24 = 1.04, outside the unit cube, so such
    // probes are skipped. Inside probes reach at most 0.5 + 7 / 24 = 0.79 and are all kept.
    for (double v : x) inCube = inCube && v > 0.02 && v < 0.98;
    if (!inCube) continue;
    const int sign = value(x) - iso > 0 ? 1 : -1;
    ++probes[inside];
    // Probe 0 is an inside one, so the sign is known before the first outside probe is compared
    // with it.
    if (insideSign == 0 && inside) insideSign = sign;
    if (inside) {
      EXPECT_EQ(sign, insideSign) << "inside probe " << k << " r " << r;
    } else if (insideSign != 0) {
      EXPECT_EQ(sign, -insideSign) << "outside probe " << k << " r " << r;
    }
  }
  EXPECT_NE(insideSign, 0);
  EXPECT_GT(probes[0], 20);
  EXPECT_GT(probes[1], 40);
}

}  // namespace
}  // namespace quarra::poisson

namespace quarra::poisson {
namespace {

// GaussSeidel updates the rows of one group in parallel, so no two of them may couple. All nodes
// of a slice share their z offset, which leaves x and y to check: a pair must be at least 3 cells
// apart on one of them.
TEST(DepthSolvers, ColourGroupsNeverCoupleAndTheCoarserSolutionAccumulates) {
  FreshAllocator fresh;
  Sphere s(4);
  const SortedNodeTable& t = s.octree.sNodes;
  const int d = 4, begin = t.DepthBegin(d);
  const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
  for (int z = 0; z < 16; ++z) {
    std::vector<std::vector<int>> groups;
    const int first = begin + slices[static_cast<std::size_t>(z)], last = begin + slices[static_cast<std::size_t>(z) + 1];
    s.octree.AssignSliceColors(first, last, groups);
    ASSERT_EQ(groups.size(), 27u);
    std::size_t total = 0;
    for (std::size_t g = 0; g < 27; ++g) {
      total += groups[g].size();
      EXPECT_TRUE(std::is_sorted(groups[g].begin(), groups[g].end()));
      for (std::size_t i = 0; i < groups[g].size(); ++i)
        for (std::size_t j = i + 1; j < groups[g].size(); ++j) {
          const OctNode* a = t.nodes[static_cast<std::size_t>(first + groups[g][i])];
          const OctNode* b = t.nodes[static_cast<std::size_t>(first + groups[g][j])];
          // Rows couple within two cells on every axis.
          EXPECT_FALSE(std::abs(a->Offset(0) - b->Offset(0)) <= 2 && std::abs(a->Offset(1) - b->Offset(1)) <= 2);
        }
    }
    EXPECT_EQ(total, static_cast<std::size_t>(last - first));
  }
  // Before solving depth d the solvers add the solution of depth d - 1 (and the
  // prolonged accumulation of depth d - 2) into the coarser solution.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> solution(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0), constraints = s.constraints;
  // Depths 2 and 3 are adjacent in the table, so one loop fills both. Depth 2 of the solution does
  // not enter the expected sum; a solver that added it here as well would miss the 1e-12 match.
  for (int i = t.DepthBegin(2); i < t.DepthEnd(3); ++i) solution[static_cast<std::size_t>(i)] = u(rng);
  for (int i = t.DepthBegin(2); i < t.DepthEnd(2); ++i) coarser[static_cast<std::size_t>(i)] = u(rng);
  std::vector<double> prolonged(static_cast<std::size_t>(t.DepthEnd(3) - t.DepthBegin(3)), 0.0);
  // Computed before the solve, which gets coarser as a writable vector. The solve is then run with
  // 0 iterations, so only its preparation, the accumulation included, takes effect.
  s.octree.ProlongToFiner(3, coarser.data() + t.DepthBegin(2), prolonged.data());
  testing::ConsoleLines quiet;
  s.octree.SolveDepthCG(s.samples, 4, s.integrals, solution, constraints, coarser, 0, false, nullptr, 1e-6);
  for (int i = t.DepthBegin(3); i < t.DepthEnd(3); ++i)
    ASSERT_NEAR(coarser[static_cast<std::size_t>(i)],
                solution[static_cast<std::size_t>(i)] + prolonged[static_cast<std::size_t>(i - t.DepthBegin(3))], 1e-12);
}

TEST(Multigrid, ConjugateGradientsUpToTheirDepth) {
  FreshAllocator fresh;
  Sphere s(4);
  ConsoleLines console;
  std::vector<double> constraints = s.constraints;
  // The argument 2 is the deepest depth solved by conjugate gradients; depths 3 and 4 go to
  // Gauss-Seidel. The indentation of each solver line again gives its depth.
  s.octree.SolveMultigrid(s.samples, constraints, true, 8, 4, 2, 1e-3);
  std::vector<std::string> kinds;
  for (const auto& [stream, text] : console.lines) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("^( *)(CG|GS): "))) kinds.push_back(m[2].str() + std::to_string(m[1].length() / 2));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"CG0", "CG1", "CG2", "GS3", "GS4"}));
}

}  // namespace
}  // namespace quarra::poisson
