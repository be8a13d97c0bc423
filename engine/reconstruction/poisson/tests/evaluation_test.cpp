/*
 * Checks how an octree evaluates its solution and passes it between depths, comparing each result
 * with a plain sum over the nodes of a depth. Function builds a refined random tree with its value
 * tables and two random coefficient sets, and its Exact method supplies the reference. The tests
 * cover cell centres and corners, with and without precomputed stencils, then sample points, the
 * iso value and the projections from one depth to the next coarser one. A centre or corner
 * evaluation adds solution at the node's own depth to coarser at its parent's depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;

// A refined random tree with random coefficients at every node, and the exact
// function of one depth's coefficients at a point.
struct Function {
  Function(int mode, unsigned seed) {
    octree.SetBoundaryType(mode);
    octree.threads = 2;
    testing::GrowRandomTree(octree.tree, 5, 0.4, seed);
    std::vector<std::int32_t> map;
    octree.RefineNeighborhoods(map);
    // The order matters: refinement settles the node table, its depth sizes the basis, and the
    // three tables below are computed from that basis.
    D = octree.sNodes.depthLevels - 1;
    octree.fData.SetUpBasis(D, mode);
    octree.fData.FillCentreValueTable(centres, 0, 0);
    octree.fData.FillCornerValueTable(corners, 0, 0);
    octree.fData.BuildIntegralTables(integrals, false);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    solution.resize(octree.sNodes.nodes.size());
    coarser.resize(solution.size());
    // Both sets are indexed by node number and drawn separately, so using one in place of the
    // other shows up in the results.
    for (double& v : solution) v = u(rng);
    for (double& v : coarser) v = u(rng);
  }
  // Sum over the nodes of depth d of c[n] times their function (or its derivative on axis).
  double Exact(const std::vector<double>& c, int d, const double x[3], int derivativeAxis = -1) const {
    if (d < 0) return 0;
    const SortedNodeTable& t = octree.sNodes;
    double sum = 0;
    for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i) {
      const OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      double v = 1;
      // The default axis -1 matches no a, so the product holds values only; otherwise the chosen
      // axis contributes its derivative. The loop stops at the first zero factor.
      for (int a = 0; a < 3 && v != 0; ++a) v *= octree.fData.BasisValue(d, n->Offset(a), 0, x[a], a == derivativeAxis);
      sum += c[static_cast<std::size_t>(i)] * v;
    }
    return sum;
  }
  // Leaves at depths 0 and 1 are left out, so the depth d - 1 read by the callers is at least 1.
  std::vector<const OctNode*> Leaves() const {
    std::vector<const OctNode*> out;
    for (const OctNode* n : octree.sNodes.nodes)
      if (!n->children && n->Depth() >= 2) out.push_back(n);
    return out;
  }
  Octree octree;
  int D = 0;
  std::vector<CentreValueTable> centres;
  std::vector<CornerValueTable> corners;
  std::vector<IntegralTable> integrals;
  std::vector<double> solution, coarser;
};

TEST(Evaluation, CentreAndCornerValuesEqualTheExactFunction) {
  FreshAllocator fresh;
  Function f(1, 41);
  const int D = f.D;
  std::vector<Stencil3> own(static_cast<std::size_t>(D + 1));
  // The outer index of these arrays is the depth. parentCentre is then selected by the node's
  // ChildIndex, because a child's centre sits differently among its parent's neighbours for each
  // of the eight positions.
  std::vector<std::array<Stencil3, 8>> parentCentre(static_cast<std::size_t>(D + 1));
  std::vector<std::array<std::array<Stencil3, 8>, 8>> parentCorner(static_cast<std::size_t>(D + 1));
  std::vector<std::array<VectorStencil3, 8>> gradients(static_cast<std::size_t>(D + 1));
  std::vector<std::array<std::array<VectorStencil3, 8>, 8>> parentGradients(static_cast<std::size_t>(D + 1));
  for (int d = 0; d <= D; ++d) {
    CenterValueStencil(d, f.centres, own[static_cast<std::size_t>(d)]);
    CenterValueChildStencils(d, f.centres, parentCentre[static_cast<std::size_t>(d)]);
    CornerValueChildStencils(d, f.corners, parentCorner[static_cast<std::size_t>(d)]);
    CornerGradientStencil(d, f.corners, gradients[static_cast<std::size_t>(d)]);
    CornerGradientChildStencils(d, f.corners, parentGradients[static_cast<std::size_t>(d)]);
  }
  NeighborCache cache(D);
  int interior = 0;
  for (const OctNode* leaf : f.Leaves()) {
    OctNode* n = const_cast<OctNode*>(leaf);
    const int d = n->Depth();
    double c[3], w;
    n->CentreAndWidth(c, w);
    const double expected = f.Exact(f.solution, d, c) + f.Exact(f.coarser, d - 1, c);
    const auto& ps = parentCentre[static_cast<std::size_t>(d)][static_cast<std::size_t>(n->ChildIndex())];
    const double table = f.octree.getCenterValue(cache, n, f.solution, f.coarser, f.centres, own[static_cast<std::size_t>(d)], ps, false);
    ASSERT_NEAR(table, expected, 1e-12);
    // The stencil path is tried only on nodes for which this holds. Others are checked through the
    // value tables alone, and the count after the loop proves that some node took the stencil
    // path.
    const bool inside = UsesChildStencil(*n, 1);
    if (inside) {
      ++interior;
      EXPECT_NEAR(f.octree.getCenterValue(cache, n, f.solution, f.coarser, f.centres, own[static_cast<std::size_t>(d)], ps, true), expected,
                  1e-12);
    }
    Octree::CornerStencils stencils{&parentCorner[static_cast<std::size_t>(d)], &gradients[static_cast<std::size_t>(d)],
                                    &parentGradients[static_cast<std::size_t>(d)]};
    for (int corner = 0; corner < 8; ++corner) {
      double x[3];
      // Bit a of corner selects the upper side on axis a. Corner 5 (binary 101) of a node at
      // offsets (3, 0, 2) with width 0.125 lies at (0.5, 0, 0.375).
      for (int a = 0; a < 3; ++a) x[a] = (n->Offset(a) + ((corner >> a) & 1)) * w;
      const auto got = f.octree.CornerValueAndGradient(cache, n, corner, f.solution, f.coarser, f.corners, nullptr);
      ASSERT_NEAR(got[0], f.Exact(f.solution, d, x) + f.Exact(f.coarser, d - 1, x), 1e-11);
      // Exact equality: the value-only call must give the same number as the value computed
      // together with the gradient, which occupies got[1] to got[3].
      EXPECT_EQ(f.octree.CornerValue(cache, n, corner, f.solution, f.coarser, f.corners, nullptr), got[0]);
      for (int a = 0; a < 3; ++a) {
        const double exact = f.Exact(f.solution, d, x, a) + f.Exact(f.coarser, d - 1, x, a);
        ASSERT_NEAR(got[static_cast<std::size_t>(a) + 1], exact, 1e-9 * std::max(1.0, std::fabs(exact)));
        // Central differences of the exact function agree away from the box faces (to
        // O(h f''), the second derivative jumping at the corner's knots).
        if (x[a] > 0.01 && x[a] < 0.99) {
          double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
          xp[a] += 1e-7;
          xm[a] -= 1e-7;
          const double fd = (f.Exact(f.solution, d, xp) + f.Exact(f.coarser, d - 1, xp) - f.Exact(f.solution, d, xm) -
                             f.Exact(f.coarser, d - 1, xm)) / 2e-7;
          EXPECT_NEAR(got[static_cast<std::size_t>(a) + 1], fd, 1e-3 * std::max(1.0, std::fabs(fd)));
        }
      }
      if (inside) {
        const auto withStencils = f.octree.CornerValueAndGradient(cache, n, corner, f.solution, f.coarser, f.corners, &stencils);
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(withStencils[static_cast<std::size_t>(k)], got[static_cast<std::size_t>(k)], 1e-9);
      }
    }
  }
  EXPECT_GT(interior, 0);
  // At the minimum depth the parent level is ignored.
  f.octree.minDepth = 5;
  for (const OctNode* leaf : f.Leaves()) {
    if (leaf->Depth() != 5) continue;
    OctNode* n = const_cast<OctNode*>(leaf);
    double c[3], w;
    n->CentreAndWidth(c, w);
    // Index 5 is valid here because a leaf of depth 5 means D is at least 5. The expected value
    // has no coarser part.
    EXPECT_NEAR(f.octree.getCenterValue(cache, n, f.solution, f.coarser, f.centres, own[5], parentCentre[5][0], false),
                f.Exact(f.solution, 5, c), 1e-12);
    double x[3] = {n->Offset(0) * w, n->Offset(1) * w, n->Offset(2) * w};
    EXPECT_NEAR(f.octree.CornerValue(cache, n, 0, f.solution, f.coarser, f.corners, nullptr), f.Exact(f.solution, 5, x), 1e-12);
  }
}

TEST(Evaluation, SampleValuesFromTheCoarserAndFinerDepths) {
  FreshAllocator fresh;
  for (int mode : {1, -1}) {
    Function f(mode, 43);
    NeighborCache cache(f.D);
    std::mt19937 rng(44);
    std::uniform_real_distribution<double> u(0, 1);
    int checked = 0;
    for (const OctNode* node : f.octree.sNodes.nodes) {
      OctNode* n = const_cast<OctNode*>(node);
      const int d = n->Depth();
      double c[3], w;
      n->CentreAndWidth(c, w);
      SamplePoint s;
      for (int a = 0; a < 3; ++a) s.position[static_cast<std::size_t>(a)] = c[a] + (u(rng) - 0.5) * w;
      s.weight = 2.5;
      // With boundary type -1 the sample values are measured from 0.5, and the weight multiplies
      // after the shift. A function value of 0.7 with weight 2.5 gives 2.5 * 0.2 = 0.5.
      const double shift = mode == -1 ? 0.5 : 0.0;
      if (d >= 1) {
        ASSERT_NEAR(f.octree.CoarserValueAtSample(s, cache, n, f.coarser),
                    s.weight * (f.Exact(f.coarser, d - 1, s.position.data()) - shift), 1e-11);
      } else {
        // The root has no coarser depth, so only the shift remains: -0.5 * 2.5 = -1.25, or 0 with
        // boundary type 1.
        EXPECT_EQ(f.octree.CoarserValueAtSample(s, cache, n, f.coarser), mode == -1 ? -0.5 * s.weight : 0.0);
      }
      if (n->children) {
        ASSERT_NEAR(f.octree.FinerValueAtSample(s, cache, n, f.solution),
                    s.weight * (f.Exact(f.solution, d + 1, s.position.data()) - shift), 1e-11);
        ++checked;
      }
    }
    EXPECT_GT(checked, 10);
  }
}

TEST(Evaluation, ZeroSolutionWithZeroValueBoundary) {
  FreshAllocator fresh;
  Function f(-1, 45);
  std::vector<double> zero(f.solution.size(), 0.0);
  NeighborCache cache(f.D);
  for (const OctNode* leaf : f.Leaves()) {
    OctNode* n = const_cast<OctNode*>(leaf);
    for (int corner = 0; corner < 8; ++corner) {
      const auto g = f.octree.CornerValueAndGradient(cache, n, corner, zero, zero, f.corners, nullptr);
      // A zero function still reads as -0.5 with boundary type -1, while its gradient stays 0
      // because a constant shift has no derivative.
      EXPECT_EQ(g[0], -0.5);
      EXPECT_EQ(g[1], 0.0);
      EXPECT_EQ(g[2], 0.0);
      EXPECT_EQ(g[3], 0.0);
    }
    SamplePoint s;
    s.weight = 3;
    double c[3], w;
    n->CentreAndWidth(c, w);
    s.position = {c[0], c[1], c[2]};
    EXPECT_EQ(f.octree.CoarserValueAtSample(s, cache, n, zero), -1.5);
  }
  // A node with children warns and still evaluates.
  ConsoleLines console;
  Stencil3 none{};
  f.octree.getCenterValue(cache, &f.octree.tree, zero, zero, f.centres, none, none, false);
  EXPECT_EQ(console.Count("[WARNING] getCenterValue assumes leaf node\n"), 1);
}

TEST(IsoValue, WeightedCentreValues) {
  FreshAllocator fresh;
  Function f(1, 47);
  const SortedNodeTable& t = f.octree.sNodes;
  std::vector<double> weights(t.nodes.size(), 0.0);
  double iso = 0;
  EXPECT_FALSE(f.octree.ComputeIsoValue(f.solution, weights, iso));  // every weight 0
  // One weighted leaf: its own centre value (the whole function at its centre).
  const OctNode* leaf = f.Leaves().back();
  // A single weight cancels out of the weighted mean, 3 * v / 3 = v, so the iso value must be the
  // leaf's own centre value.
  weights[static_cast<std::size_t>(leaf->nodeNumber)] = 3.0;
  ASSERT_TRUE(f.octree.ComputeIsoValue(f.solution, weights, iso));
  double c[3], w;
  leaf->CentreAndWidth(c, w);
  double expected = 0;
  // Unlike getCenterValue, the iso value uses solution at every depth from the root down to the
  // leaf.
  for (int d = 0; d <= leaf->Depth(); ++d) expected += f.Exact(f.solution, d, c);
  EXPECT_NEAR(iso, expected, 1e-10);
  // An inner node with a weight: the mean of its children's centre values.
  const OctNode* inner = nullptr;
  for (const OctNode* n : t.nodes)
    if (n->children && n->Depth() == f.D - 1) {
      bool leaves = true;
      for (int k = 0; k < 8; ++k) leaves = leaves && !n->children[k].children;
      if (leaves) inner = n;
    }
  ASSERT_NE(inner, nullptr);
  std::fill(weights.begin(), weights.end(), 0.0);
  weights[static_cast<std::size_t>(inner->nodeNumber)] = 1.0;
  ASSERT_TRUE(f.octree.ComputeIsoValue(f.solution, weights, iso));
  double mean = 0;
  for (int k = 0; k < 8; ++k) {
    // The children sit at depth D, the deepest one, so the inner sum runs through all depths;
    // dividing each term by 8 accumulates the mean directly.
    inner->children[k].CentreAndWidth(c, w);
    for (int d = 0; d <= f.D; ++d) mean += f.Exact(f.solution, d, c) / 8;
  }
  EXPECT_NEAR(iso, mean, 1e-10);
  // NaN differs from 0, so a test for a zero total alone would let it through; the call must
  // report failure for it as well.
  weights[static_cast<std::size_t>(inner->nodeNumber)] = std::nan("");
  EXPECT_FALSE(f.octree.ComputeIsoValue(f.solution, weights, iso));
}

TEST(Projections, FinerSolutionAndFinerSampleValuesAgainstDirectSums) {
  FreshAllocator fresh;
  Function f(1, 49);
  const SortedNodeTable& t = f.octree.sNodes;
  SamplePoints samples;
  samples.index.assign(t.nodes.size(), -1);
  std::mt19937 rng(50);
  std::uniform_real_distribution<double> u(0, 1);
  for (const OctNode* n : t.nodes) {
    // Draws above 0.4 are skipped, so about 40 percent of the nodes hold a sample and the others
    // keep index -1.
    if (u(rng) > 0.4) continue;
    double c[3], w;
    n->CentreAndWidth(c, w);
    SamplePoint s;
    for (int a = 0; a < 3; ++a) s.position[static_cast<std::size_t>(a)] = c[a] + (u(rng) - 0.5) * w;
    s.weight = 1 + u(rng);
    samples.index[static_cast<std::size_t>(n->nodeNumber)] = static_cast<std::int32_t>(samples.points.size());
    samples.points.push_back(s);
  }
  SplineBasis& basis = f.octree.fData;
  for (int d = 2; d <= f.D; ++d) {
    std::vector<double> out;
    // out is indexed from the first node of depth d - 1, not by node number. Each value collects
    // the fine coefficients, multiplied by the Laplacian integral between their function and the
    // coarse one.
    f.octree.ProjectFinerSolution(f.integrals, d, f.solution, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(t.DepthEnd(d - 1) - t.DepthBegin(d - 1)));
    for (int j = t.DepthBegin(d - 1); j < t.DepthEnd(d - 1); ++j) {
      const OctNode* p = t.nodes[static_cast<std::size_t>(j)];
      double expected = 0;
      for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i) {
        const OctNode* c = t.nodes[static_cast<std::size_t>(i)];
        double vv[3], dd[3];
        for (int a = 0; a < 3; ++a) {
          vv[a] = basis.BasisDot(d, c->Offset(a), d - 1, p->Offset(a), false, false, false);
          dd[a] = basis.BasisDot(d, c->Offset(a), d - 1, p->Offset(a), true, true, false);
        }
        expected += f.solution[static_cast<std::size_t>(i)] * (dd[0] * vv[1] * vv[2] + vv[0] * dd[1] * vv[2] + vv[0] * vv[1] * dd[2]);
      }
      ASSERT_NEAR(out[static_cast<std::size_t>(j - t.DepthBegin(d - 1))], expected, 1e-9);
    }
    // out still holds the previous projection; the check below passes only if this call replaces
    // it instead of adding to it.
    f.octree.ProjectFinerPointValues(samples, d, f.solution, out);
    std::vector<double> finerAt(samples.points.size(), 0.0);
    // Only samples held by nodes of depth d - 1 are evaluated. Entries for other samples stay 0
    // and are not read below, where the same range of nodes is walked.
    for (int q = t.DepthBegin(d - 1); q < t.DepthEnd(d - 1); ++q)
      if (const int idx = samples.index[static_cast<std::size_t>(q)]; idx >= 0)
        finerAt[static_cast<std::size_t>(idx)] = f.Exact(f.solution, d, samples.points[static_cast<std::size_t>(idx)].position.data());
    for (int j = t.DepthBegin(d - 1); j < t.DepthEnd(d - 1); ++j) {
      const OctNode* r = t.nodes[static_cast<std::size_t>(j)];
      double expected = 0;
      for (int q = t.DepthBegin(d - 1); q < t.DepthEnd(d - 1); ++q) {
        const int idx = samples.index[static_cast<std::size_t>(q)];
        if (idx < 0) continue;
        const SamplePoint& s = samples.points[static_cast<std::size_t>(idx)];
        double br = 1;
        for (int a = 0; a < 3; ++a) br *= basis.BasisValue(d - 1, r->Offset(a), 0, s.position[static_cast<std::size_t>(a)], false);
        // The fine solution is read at the sample, weighted, and spread to each coarse function by
        // that function's value there.
        if (br != 0) expected += br * s.weight * finerAt[static_cast<std::size_t>(idx)];
      }
      ASSERT_NEAR(out[static_cast<std::size_t>(j - t.DepthBegin(d - 1))], expected, 1e-9);
    }
  }
  // Depth 0 leaves the output untouched; at or below the minimum depth nothing is projected.
  std::vector<double> untouched{7.0};
  f.octree.ProjectFinerPointValues(samples, 0, f.solution, untouched);
  // The 7.0 is a marker: clearing, resizing or overwriting the vector would fail the comparison.
  EXPECT_EQ(untouched, std::vector<double>{7.0});
  f.octree.minDepth = 3;
  std::vector<double> none{7.0};
  f.octree.ProjectFinerSolution(f.integrals, 3, f.solution, none);
  EXPECT_EQ(none, std::vector<double>{7.0});
}

}  // namespace
}  // namespace quarra::poisson
