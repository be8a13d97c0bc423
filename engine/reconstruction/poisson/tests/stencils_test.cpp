/*
 * Compares precomputed stencils with values computed directly for single nodes. Tables prepares
 * the spline basis and the tables derived from it, the builders fill the stencils of one depth,
 * and each entry is checked against an Octree entry function or a product of one-dimensional basis
 * values. One stencil can serve many nodes because, away from the cube's boundary, an entry
 * depends only on relative offsets and, across two depths, on which child of its parent the node
 * is. The second test covers fixed values, shallow depths and the rule that decides which nodes
 * may read stencils.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/Stencils.h"

namespace quarra::poisson {
namespace {

struct Tables {
  explicit Tables(int depth, int boundary) {
    // The basis has to be set up first, since the integral, centre and corner tables are all
    // filled from it.
    basis.SetUpBasis(depth, boundary);
    basis.BuildIntegralTables(integrals, false);
    basis.FillCentreValueTable(centres, 0, 0);
    basis.FillCornerValueTable(corners, 0, 0);
  }
  SplineBasis basis;
  std::vector<IntegralTable> integrals;
  std::vector<CentreValueTable> centres;
  std::vector<CornerValueTable> corners;
};

// Every stencil entry equals the entry computed directly for interior nodes away from
// the representative offset.
TEST(Stencils, InteriorNodesReadTheirDirectEntries) {
  const Tables t(6, 1);
  std::mt19937 rng(5);
  for (int d = 3; d <= 6; ++d) {
    const int r = 1 << d;
    Stencil5 lap{};
    std::array<Stencil5, 8> lapChild{};
    VectorStencil5 div{};
    std::array<VectorStencil5, 8> divChildParent{}, divChildChild{};
    Stencil3 centre{};
    std::array<Stencil3, 8> centreChild{};
    std::array<std::array<Stencil3, 8>, 8> cornerChild{};
    std::array<VectorStencil3, 8> gradient{};
    std::array<std::array<VectorStencil3, 8>, 8> gradientChild{};
    LaplacianStencil(d, t.integrals, lap);
    LaplacianChildStencils(d, t.integrals, lapChild);
    DivergenceStencil(d, t.integrals, div);
    DivergenceChildStencils(d, t.integrals, divChildParent, true);
    DivergenceChildStencils(d, t.integrals, divChildChild, false);
    CenterValueStencil(d, t.centres, centre);
    CenterValueChildStencils(d, t.centres, centreChild);
    CornerValueChildStencils(d, t.corners, cornerChild);
    CornerGradientStencil(d, t.corners, gradient);
    CornerGradientChildStencils(d, t.corners, gradientChild);
    const double w = 1.0 / r;
    for (int trial = 0; trial < 6; ++trial) {
      // Keeps the five-wide block inside the grid: at depth 3 the offsets run from 2 to 5, so the
      // block stays within 0 to 7.
      std::uniform_int_distribution<int> same(2, r - 3);
      int o[3] = {same(rng), same(rng), same(rng)};
      for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
          for (int z = 0; z < 5; ++z) {
            const int f[3] = {o[0] - 2 + x, o[1] - 2 + y, o[2] - 2 + z};
            // x varies slowest. The node itself sits at (2, 2, 2), which is 50 + 10 + 2 = 62, the
            // middle of the 125 entries.
            const std::size_t at = static_cast<std::size_t>(25 * x + 5 * y + z);
            ASSERT_NEAR(lap[at], Octree::LaplacianEntry(t.integrals, d, o, f, false), 1e-10) << d;
            const auto direct = Octree::DivergenceEntry(t.integrals, d, o, f, false, true);
            for (int a = 0; a < 3; ++a) ASSERT_NEAR(div[at][static_cast<std::size_t>(a)], direct[static_cast<std::size_t>(a)], 1e-10);
          }
      for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
          for (int z = 0; z < 3; ++z) {
            const int f[3] = {o[0] - 1 + x, o[1] - 1 + y, o[2] - 1 + z};
            const std::size_t at = static_cast<std::size_t>(9 * x + 3 * y + z);
            double value = 1;
            // The cube has side 1, so the centre of cell 4 at depth 3 lies at 4.5 / 8 = 0.5625.
            // The three-dimensional value is the product over the axes.
            for (int a = 0; a < 3; ++a) value *= t.basis.BasisValue(d, f[a], 0, (o[a] + 0.5) * w, false);
            ASSERT_NEAR(centre[at], value, 1e-12);
            for (int corner = 0; corner < 8; ++corner) {
              double v[3], dv[3];
              for (int a = 0; a < 3; ++a) {
                // Bit a of the corner picks the lower or upper face along axis a: corner 5 is
                // upper in x and z, lower in y.
                const double xa = (o[a] + ((corner >> a) & 1)) * w;
                v[a] = t.basis.BasisValue(d, f[a], 0, xa, false);
                dv[a] = t.basis.BasisValue(d, f[a], 0, xa, true);
              }
              const auto& g = gradient[static_cast<std::size_t>(corner)][at];
              // Each component takes the derivative along its own axis and plain values along the
              // other two.
              ASSERT_NEAR(g[0], dv[0] * v[1] * v[2], 1e-9);
              ASSERT_NEAR(g[1], v[0] * dv[1] * v[2], 1e-9);
              ASSERT_NEAR(g[2], v[0] * v[1] * dv[2], 1e-9);
            }
          }
      if (d < 4) continue;  // no child-interior node at depth 3
      // The parent needs the same margin in the coarser grid: at depth 4, offsets 4 to 11 have
      // parents 2 to 5 out of 0 to 7. At depth 3 the range would be 4 to 3, which the distribution
      // does not allow, so the depth check must come first.
      std::uniform_int_distribution<int> inner(4, r - 5);
      int n[3] = {inner(rng), inner(rng), inner(rng)};
      const int b[3] = {n[0] & 1, n[1] & 1, n[2] & 1};
      const int p[3] = {n[0] >> 1, n[1] >> 1, n[2] >> 1};
      for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
          for (int z = 0; z < 5; ++z) {
            const int f[3] = {p[0] - 2 + x, p[1] - 2 + y, p[2] - 2 + z};
            const std::size_t at = static_cast<std::size_t>(25 * x + 5 * y + z);
            // Here x is the highest bit, while the centre and corner stencils below take x as the
            // lowest. For n = (5, 4, 4) the set is 4 but the child is 1, so the two indices are
            // not interchangeable.
            const std::size_t set = static_cast<std::size_t>(4 * b[0] + 2 * b[1] + b[2]);
            ASSERT_NEAR(lapChild[set][at], Octree::LaplacianEntry(t.integrals, d, n, f, true), 1e-10);
            // The builder's flag runs opposite to this last argument: the stencils built with true
            // match the entries computed with false.
            const auto onParent = Octree::DivergenceEntry(t.integrals, d, n, f, true, false);
            const auto onChild = Octree::DivergenceEntry(t.integrals, d, n, f, true, true);
            for (int a = 0; a < 3; ++a) {
              ASSERT_NEAR(divChildParent[set][at][static_cast<std::size_t>(a)], onParent[static_cast<std::size_t>(a)], 1e-10);
              ASSERT_NEAR(divChildChild[set][at][static_cast<std::size_t>(a)], onChild[static_cast<std::size_t>(a)], 1e-10);
            }
          }
      const std::size_t child = static_cast<std::size_t>(b[0] + 2 * b[1] + 4 * b[2]);
      for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
          for (int z = 0; z < 3; ++z) {
            const int f[3] = {p[0] - 1 + x, p[1] - 1 + y, p[2] - 1 + z};
            const std::size_t at = static_cast<std::size_t>(9 * x + 3 * y + z);
            double value = 1;
            // The function belongs to the parent's depth but is sampled at the finer node's
            // centre, so w stays the finer width: at depth 4, n = 5 gives 5.5 / 16 = 0.34375.
            for (int a = 0; a < 3; ++a) value *= t.basis.BasisValue(d - 1, f[a], 0, (n[a] + 0.5) * w, false);
            ASSERT_NEAR(centreChild[child][at], value, 1e-12);
            for (int corner = 0; corner < 8; ++corner) {
              double v[3], dv[3];
              for (int a = 0; a < 3; ++a) {
                const double xa = (n[a] + ((corner >> a) & 1)) * w;
                v[a] = t.basis.BasisValue(d - 1, f[a], 0, xa, false);
                dv[a] = t.basis.BasisValue(d - 1, f[a], 0, xa, true);
              }
              // The corner comes first in the index, then the child.
              ASSERT_NEAR(cornerChild[static_cast<std::size_t>(corner)][child][at], v[0] * v[1] * v[2], 1e-12);
              const auto& g = gradientChild[static_cast<std::size_t>(corner)][child][at];
              ASSERT_NEAR(g[0], dv[0] * v[1] * v[2], 1e-9);
              ASSERT_NEAR(g[2], v[0] * v[1] * dv[2], 1e-9);
            }
          }
    }
  }
}

TEST(Stencils, CentreValuesRepresentativesAndShallowDepths) {
  const Tables t(4, 1);
  Stencil3 centre{};
  CenterValueStencil(3, t.centres, centre);
  // Entry 13 is the node's own function at its own centre: 0.75 along each axis, and 0.75 cubed is
  // 0.421875.
  EXPECT_NEAR(centre[13], 0.421875, 1e-15);
  double sum = 0;
  for (double v : centre) sum += v;
  // Along each axis the three values are 0.125, 0.75 and 0.125, which add up to 1, and so does
  // their product over three axes.
  EXPECT_NEAR(sum, 1.0, 1e-14);
  Stencil5 lap{};
  LaplacianStencil(3, t.integrals, lap);
  const int c[3] = {4, 4, 4};
  EXPECT_DOUBLE_EQ(lap[62], Octree::LaplacianEntry(t.integrals, 3, c, c, false));
  // Below their depths the builders leave the output untouched.
  Stencil5 untouched;
  // A nonzero fill also exposes a builder that merely clears its output.
  untouched.fill(7.0);
  LaplacianStencil(1, t.integrals, untouched);
  for (double v : untouched) EXPECT_EQ(v, 7.0);
  std::array<Stencil3, 8> child;
  for (auto& s : child) s.fill(7.0);
  CenterValueChildStencils(2, t.centres, child);
  for (const auto& s : child)
    for (double v : s) EXPECT_EQ(v, 7.0);

  // The interior rule at depth 3: (2,2,2) reads the same-depth stencils only, and
  // (4,4,4) too; at depth 4 (4,4,4) reads both. With boundary type 0 the margin grows.
  OctNode n;
  const int o2[3] = {2, 2, 2}, o4[3] = {4, 4, 4}, o1[3] = {1, 4, 4};
  n.SetDepthAndOffset(3, o2);
  EXPECT_TRUE(UsesSameDepthStencil(n, 1));
  EXPECT_FALSE(UsesChildStencil(n, 1));
  n.SetDepthAndOffset(3, o4);
  EXPECT_TRUE(UsesSameDepthStencil(n, 1));
  // The parent is (2, 2, 2) at depth 2, where offsets end at 3 but the five-wide block would reach
  // 4. One depth further down the same parent offset fits.
  EXPECT_FALSE(UsesChildStencil(n, 1));
  n.SetDepthAndOffset(4, o4);
  EXPECT_TRUE(UsesSameDepthStencil(n, 1));
  EXPECT_TRUE(UsesChildStencil(n, 1));
  EXPECT_FALSE(UsesChildStencil(n, 0));
  n.SetDepthAndOffset(3, o1);
  // One axis near the boundary is enough: with x = 1 the block would start at -1.
  EXPECT_FALSE(UsesSameDepthStencil(n, 1));
  n.SetDepthAndOffset(3, o2);
  EXPECT_FALSE(UsesSameDepthStencil(n, 0));
}

}  // namespace
}  // namespace quarra::poisson
