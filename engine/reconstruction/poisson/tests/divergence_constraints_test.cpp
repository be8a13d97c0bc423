/*
 * Checks the divergence constraints of an octree against a direct sum over every node that carries
 * a normal. The expected value of a node integrates each normal's function against the gradient of
 * the node's own function, using one-dimensional integrals tabulated beforehand. Random refined
 * trees run with one and with three threads, and a full tree covers an empty normal field and a
 * single normal at the root. The tree must be refined before normals are assigned, since they are
 * indexed by node number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::FreshAllocator;

// Every constraint against the direct sum over all nodes with a normal of the exact
// integrals of their functions against the gradient of the node's function.
void ExpectDirectSums(Octree& octree, const NormalField& field, const std::vector<double>& constraints) {
  const SortedNodeTable& t = octree.sNodes;
  const int D = t.depthLevels - 1;
  SplineBasis basis;
  basis.SetUpBasis(D, octree.BoundaryType());
  // One-dimensional integrals between every pair of functions: value-value and
  // derivative (on the constrained node) - value.
  const int F = (1 << (D + 1)) - 1;
  // F counts the functions of all depths on one axis, 2^d at depth d, so 1 + 2 + 4 + 8 = 15 for D
  // = 3. The first index is the constrained node's function; dv changes if the two are swapped.
  std::vector<double> vv(static_cast<std::size_t>(F * F)), dv(static_cast<std::size_t>(F * F));
  for (int d1 = 0; d1 <= D; ++d1)
    for (int o1 = 0; o1 < (1 << d1); ++o1)
      for (int d2 = 0; d2 <= D; ++d2)
        for (int o2 = 0; o2 < (1 << d2); ++o2) {
          const std::size_t at = static_cast<std::size_t>(SplineBasis::FunctionIndex(d1, o1) * F + SplineBasis::FunctionIndex(d2, o2));
          vv[at] = basis.BasisDot(d1, o1, d2, o2, false, false, false);
          dv[at] = basis.BasisDot(d1, o1, d2, o2, true, false, false);
        }
  std::vector<const OctNode*> withNormal;
  for (const OctNode* n : t.nodes)
    if (static_cast<std::size_t>(n->nodeNumber) < field.index.size() && field.index[static_cast<std::size_t>(n->nodeNumber)] >= 0)
      withNormal.push_back(n);
  double largest = 0;
  for (double c : constraints) largest = std::max(largest, std::fabs(c));
  // A fatal assertion returns from this helper only, not from the calling test. Constraints that
  // are all zero fail here, so that case needs its own check.
  ASSERT_GT(largest, 0.0);
  int nonzero = 0;
  for (const OctNode* n : t.nodes) {
    double expected = 0;
    for (const OctNode* m : withNormal) {
      const auto& normal = field.normals[static_cast<std::size_t>(field.index[static_cast<std::size_t>(m->nodeNumber)])];
      double v[3], g[3];
      bool overlap = true;
      for (int a = 0; a < 3 && overlap; ++a) {
        const std::size_t at = static_cast<std::size_t>(SplineBasis::FunctionIndex(n->Depth(), n->Offset(a)) * F +
                                                        SplineBasis::FunctionIndex(m->Depth(), m->Offset(a)));
        v[a] = vv[at];
        g[a] = dv[at];
        // Every term below has a factor v or g from each axis, so one axis with both at 0 makes
        // the sum 0. The loop then stops with later axes unset, which is why the continue comes
        // before they are read.
        overlap = v[a] != 0 || g[a] != 0;
      }
      if (!overlap) continue;
      // The normal's dot product with the gradient: component a takes the derivative on axis a and
      // values on the other two.
      expected += normal[0] * g[0] * v[1] * v[2] + normal[1] * v[0] * g[1] * v[2] + normal[2] * v[0] * v[1] * g[2];
    }
    const double got = constraints[static_cast<std::size_t>(n->nodeNumber)];
    ASSERT_NEAR(got, expected, 1e-9 * largest) << "depth " << n->Depth() << " (" << n->Offset(0) << ", " << n->Offset(1) << ", "
                                               << n->Offset(2) << ")";
    nonzero += expected != 0;
  }
  EXPECT_GT(nonzero, 10);
}

// A random adaptive tree, refined, with random normals on a random third of its nodes.
void RandomNormals(Octree& octree, NormalField& field, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::bernoulli_distribution has(0.33);
  field.index.assign(octree.sNodes.nodes.size(), -1);
  for (const OctNode* n : octree.sNodes.nodes) {
    if (!has(rng)) continue;
    // The size before push_back is the position of the normal added next.
    field.index[static_cast<std::size_t>(n->nodeNumber)] = static_cast<std::int32_t>(field.normals.size());
    field.normals.push_back({u(rng), u(rng), u(rng)});
  }
}

TEST(DivergenceConstraints, EqualTheDirectSumsOverAllDepths) {
  for (unsigned seed : {31u, 32u}) {
    for (int threads : {1, 3}) {
      FreshAllocator fresh;
      Octree octree;
      octree.threads = threads;
      octree.SetBoundaryType(1);
      testing::GrowRandomTree(octree.tree, 5, 0.35, seed);
      std::vector<std::int32_t> map;
      ASSERT_TRUE(octree.RefineNeighborhoods(map));
      octree.fData.SetUpBasis(MaxDepth(octree.tree), 1);
      NormalField field;
      RandomNormals(octree, field, seed);
      std::vector<double> constraints;
      ASSERT_TRUE(octree.ComputeDivergenceConstraints(field, constraints));
      ASSERT_EQ(constraints.size(), octree.sNodes.nodes.size());
      ExpectDirectSums(octree, field, constraints);
    }
  }
}

TEST(DivergenceConstraints, NoNormalsGiveZeros) {
  FreshAllocator fresh;
  Octree octree;
  octree.SetBoundaryType(1);
  ASSERT_TRUE(SplitToDepth(octree.tree, 3));
  std::vector<std::int32_t> map;
  ASSERT_TRUE(octree.RefineNeighborhoods(map));
  octree.fData.SetUpBasis(3, 1);
  NormalField field;
  std::vector<double> constraints;
  ASSERT_TRUE(octree.ComputeDivergenceConstraints(field, constraints));
  // A full tree of depth 3 has 1 + 8 + 64 + 512 = 585 nodes. The empty index means no node has a
  // normal.
  ASSERT_EQ(constraints.size(), 585u);
  for (double c : constraints) EXPECT_EQ(c, 0.0);
  // One normal at the root (depth 0, included with boundary type 1) reaches every depth.
  field.index.assign(585, -1);
  field.index[0] = 0;
  field.normals.push_back({0.3, -0.2, 0.5});
  ASSERT_TRUE(octree.ComputeDivergenceConstraints(field, constraints));
  ExpectDirectSums(octree, field, constraints);
}

}  // namespace
}  // namespace quarra::poisson
