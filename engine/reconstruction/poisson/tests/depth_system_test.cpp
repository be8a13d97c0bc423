/*
 * Checks the linear system of one octree depth against sums computed directly from the spline
 * basis. A fixture builds a tree from sphere samples and keeps its own basis, so expected entries
 * come from pairwise integrals and sample values instead of the integral tables. The tests compare
 * the half-stored matrix, the full rows of a range, the lone-root system and the constraint change
 * caused by a coarser solution. Matrix rows count from the first node of the depth, while
 * constraints and coefficients use numbers in the whole node table.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::FreshAllocator;
using testing::SphereSamples;

struct Fixture {
  explicit Fixture(int depth, int threads = 1) : stream(2000, 3) {
    octree.threads = threads;
    SampleTreeParameters p;
    p.maxDepth = depth;
    p.roiDepth = depth;
    p.fullDepth = 2;
    p.splatDepth = depth - 2;
    p.scaleFactor = 1.2;
    stream.Rewind();
    count = octree.BuildSampleTree(stream, p, samples, normals, density, centre);
    // This constructor does not set up fData itself, so the tables can be built only after
    // BuildSampleTree. The separate basis below is set to the same depth.
    octree.fData.BuildIntegralTables(integrals, false);
    basis.SetUpBasis(depth, 1);
  }
  SphereSamples stream;
  Octree octree;
  SamplePoints samples;
  NormalField normals;
  std::vector<double> density, centre;
  std::vector<IntegralTable> integrals;
  SplineBasis basis;
  int count = 0;

  double Value(const OctNode* n, const std::array<double, 3>& x) const {
    double v = 1;
    for (int a = 0; a < 3; ++a) v *= basis.BasisValue(n->Depth(), n->Offset(a), 0, x[static_cast<std::size_t>(a)], false);
    return v;
  }
  // Integral of the dot product of two gradients. Each function is a product over the axes, so the
  // integral splits into three terms, each with derivatives on one axis and values on the other
  // two. The nodes may differ in depth.
  double Laplacian(const OctNode* n, const OctNode* q) const {
    double vv[3], dd[3];
    for (int a = 0; a < 3; ++a) {
      vv[a] = basis.BasisDot(n->Depth(), n->Offset(a), q->Depth(), q->Offset(a), false, false, false);
      dd[a] = basis.BasisDot(n->Depth(), n->Offset(a), q->Depth(), q->Offset(a), true, true, false);
    }
    return dd[0] * vv[1] * vv[2] + vv[0] * dd[1] * vv[2] + vv[0] * vv[1] * dd[2];
  }
  // The samples held by nodes of a depth, with their positions and weights.
  std::vector<const SamplePoint*> SamplesAt(int d) const {
    std::vector<const SamplePoint*> out;
    const SortedNodeTable& t = octree.sNodes;
    for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i)
      if (samples.index[static_cast<std::size_t>(i)] >= 0) out.push_back(&samples.points[static_cast<std::size_t>(samples.index[static_cast<std::size_t>(i)])]);
    return out;
  }
  // The exact matrix entry: Laplacian plus the screening term over the depth's samples
  // (0 for nodes more than two cells apart on an axis, whose supports do not overlap).
  double Entry(const OctNode* n, const OctNode* q, const std::vector<const SamplePoint*>& atDepth) const {
    // Offsets are compared directly, so n and q must have the same depth; for nodes of different
    // depths call Laplacian itself.
    for (int a = 0; a < 3; ++a)
      if (std::abs(n->Offset(a) - q->Offset(a)) > 2) return 0;
    double v = Laplacian(n, q);
    for (const SamplePoint* s : atDepth) {
      const double bn = Value(n, s->position);
      if (bn != 0) v += s->weight * bn * Value(q, s->position);
    }
    return v;
  }
};

TEST(DepthSystem, RowsEqualTheDirectIntegralsAndSampleTerms) {
  FreshAllocator fresh;
  Fixture f(4, 3);
  ASSERT_GT(f.count, 0);
  ASSERT_TRUE(f.octree.constrainValues);
  const SortedNodeTable& t = f.octree.sNodes;
  std::vector<double> constraints(t.nodes.size(), 0.0), coarser(t.nodes.size(), 0.0);
  for (int d : {2, 3, 4}) {
    const int s0 = t.DepthBegin(d), n = t.DepthEnd(d) - s0;
    const auto atDepth = f.SamplesAt(d);
    SparseSymmetricMatrix m;
    f.octree.BuildDepthMatrix(f.samples, m, constraints, f.integrals, d, coarser, false);
    ASSERT_EQ(m.Rows(), n);
    Eigen::MatrixXd stored = Eigen::MatrixXd::Zero(n, n);
    for (int r = 0; r < n; ++r) {
      const MatrixEntry* row = m.Row(r);
      ASSERT_GE(m.RowSize(r), 1);
      EXPECT_EQ(row[0].N, r);  // the diagonal first
      for (int k = 0; k < m.RowSize(r); ++k) {
        EXPECT_GE(row[k].N, r);  // each pair in the row of the smaller number
        // Adding each entry at (r, N) and at (N, r) mirrors the couplings and doubles the
        // diagonal, because the matrix keeps half of it. A stored diagonal of 3 becomes 6, while a
        // coupling of 0.5 stays 0.5 on both sides.
        stored(r, row[k].N) += row[k].Value;
        stored(row[k].N, r) += row[k].Value;
      }
    }
    double largest = stored.cwiseAbs().maxCoeff();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double expected = f.Entry(t.nodes[static_cast<std::size_t>(s0 + i)], t.nodes[static_cast<std::size_t>(s0 + j)], atDepth);
        ASSERT_NEAR(stored(i, j), expected, 1e-10 * largest) << "depth " << d << " " << i << " " << j;
      }
    // Full rows of a range: the diagonal first, then every coupling, same values.
    const int start = n / 3, end = 2 * n / 3;
    SparseSymmetricMatrix full;
    f.octree.BuildRestrictedDepthMatrix(f.samples, full, constraints, f.integrals, d, coarser, false, start, end);
    ASSERT_EQ(full.Rows(), end - start);
    // For n = 64 the range is rows 21 to 41. Row r of full is node start + r of the depth, but its
    // entries still name columns from 0 to n - 1, and its diagonal is whole, not halved.
    for (int r = 0; r < end - start; ++r) {
      const MatrixEntry* row = full.Row(r);
      EXPECT_EQ(row[0].N, start + r);
      // Walking the stored entries cannot reveal an absent coupling, so the sums of absolute
      // values over the whole row are compared too.
      double sum = 0, expectedSum = 0;
      for (int k = 0; k < full.RowSize(r); ++k) {
        ASSERT_NEAR(row[k].Value, stored(start + r, row[k].N), 1e-10 * largest);
        sum += std::fabs(row[k].Value);
      }
      for (int j = 0; j < n; ++j) expectedSum += std::fabs(stored(start + r, j));
      EXPECT_NEAR(sum, expectedSum, 1e-9 * largest);
    }
  }
  for (double c : constraints) EXPECT_EQ(c, 0.0);  // nothing subtracted without the flag
}

TEST(DepthSystem, ALoneNodeGivesOneEntry) {
  FreshAllocator fresh;
  Octree octree;
  NeighborBox5 box;
  // Index 62 is the middle of a 5 x 5 x 5 box: 2 * 25 + 2 * 5 + 2. With only the node itself
  // placed, the count is 1 for either flag.
  box.n[62] = &octree.tree;
  EXPECT_EQ(Octree::CountRowEntries(box, true), 1);
  EXPECT_EQ(Octree::CountRowEntries(box, false), 1);
  BuildNodeTable(octree.sNodes, octree.tree);
  octree.fData.SetUpBasis(0, 1);
  octree.SetBoundaryType(1);
  std::vector<IntegralTable> integrals;
  octree.fData.BuildIntegralTables(integrals, false);
  SparseSymmetricMatrix m;
  std::vector<double> constraints(1, 0.0), coarser;
  // coarser is empty although the flag is true, since depth 0 has no coarser depth. Without
  // samples only half the Laplacian diagonal remains.
  octree.BuildDepthMatrix(SamplePoints{}, m, constraints, integrals, 0, coarser, true);
  ASSERT_EQ(m.Rows(), 1);
  ASSERT_EQ(m.RowSize(0), 1);
  const int o[3] = {0, 0, 0};
  EXPECT_DOUBLE_EQ(m.Row(0)[0].Value, Octree::LaplacianEntry(integrals, 0, o, o, false) / 2);
}

TEST(DepthSystem, TheCoarserSolutionMovesIntoTheConstraints) {
  FreshAllocator fresh;
  Fixture f(4, 2);
  const SortedNodeTable& t = f.octree.sNodes;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int d : {3, 4}) {
    std::vector<double> coarser(t.nodes.size(), 0.0), constraints(t.nodes.size(), 0.0);
    for (int i = t.DepthBegin(d - 1); i < t.DepthEnd(d - 1); ++i) coarser[static_cast<std::size_t>(i)] = u(rng);
    // Comes before the matrix build, because the expected constraints include the coarse values at
    // the samples. The stored coarserValue already carries the sample's weight.
    f.octree.SetCoarserPointValues(f.samples, d, coarser);
    SparseSymmetricMatrix m;
    f.octree.BuildDepthMatrix(f.samples, m, constraints, f.integrals, d, coarser, true);
    double largest = 0;
    for (double c : constraints) largest = std::max(largest, std::fabs(c));
    ASSERT_GT(largest, 0.0);
    const auto atDepth = f.SamplesAt(d);
    // The coarser solution at every sample, from all nodes of depth d - 1.
    std::vector<double> coarseAt(atDepth.size(), 0.0);
    for (std::size_t k = 0; k < atDepth.size(); ++k) {
      for (int j = t.DepthBegin(d - 1); j < t.DepthEnd(d - 1); ++j)
        coarseAt[k] += coarser[static_cast<std::size_t>(j)] * f.Value(t.nodes[static_cast<std::size_t>(j)], atDepth[k]->position);
      EXPECT_NEAR(atDepth[k]->coarserValue, atDepth[k]->weight * coarseAt[k], 1e-10 * std::max(1.0, atDepth[k]->weight));
    }
    for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i) {
      const OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      // constraints started at zero, so each must equal minus the coarse solution's contribution:
      // its Laplacian couplings plus the weighted sample terms.
      double expected = 0;
      for (int j = t.DepthBegin(d - 1); j < t.DepthEnd(d - 1); ++j) {
        const OctNode* p = t.nodes[static_cast<std::size_t>(j)];
        bool near = true;
        // Halving n's offset gives its parent's: offset 5 has parent 2, so p is near at offsets 0
        // to 4 on that axis.
        for (int a = 0; a < 3; ++a) near = near && std::abs((n->Offset(a) >> 1) - p->Offset(a)) <= 2;
        if (near) expected -= coarser[static_cast<std::size_t>(j)] * f.Laplacian(n, p);
      }
      for (std::size_t k = 0; k < atDepth.size(); ++k) {
        const double bn = f.Value(n, atDepth[k]->position);
        if (bn != 0) expected -= bn * atDepth[k]->weight * coarseAt[k];
      }
      ASSERT_NEAR(constraints[static_cast<std::size_t>(i)], expected, 1e-9 * largest) << d << " " << i;
    }
  }
}

}  // namespace
}  // namespace quarra::poisson
