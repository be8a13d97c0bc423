#include <gtest/gtest.h>

#include <cmath>

#include "engine/reconstruction/extraction/EdgeRoot.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;

TEST(EdgeRoot, LinearAndGradientFits) {
  ConsoleLines console;
  // Without gradients: the linear root.
  EXPECT_DOUBLE_EQ(EdgeRootParameter(1.0, -3.0, 0, 0, 0.25, 0.0, false), 0.25);
  // A quadratic f(t) = t^2 - 0.25 (x0 -0.25, x1 0.75, slopes 0 and 2 per edge): root 0.5.
  EXPECT_NEAR(EdgeRootParameter(-0.25, 0.75, 0.0, 2.0 / 0.5, 0.5, 0.0, true), 0.5, 1e-12);
  // Gradients that give no root on the edge fall back to the linear root.
  const double linear = (0.2 - 0.0) / (0.2 - -0.4);
  EXPECT_NEAR(EdgeRootParameter(0.2, -0.4, 0.0, 0.0, 1.0, 0.0, true), linear, 1e-12);
  // Roots exactly at the ends: no warning.
  EXPECT_EQ(EdgeRootParameter(0.0, 1.0, 1.0, 1.0, 1.0, 0.0, true), 0.0);
  EXPECT_EQ(EdgeRootParameter(-1.0, 0.0, 1.0, 1.0, 1.0, 0.0, false), 1.0);
  EXPECT_EQ(EdgeRootParameter(-1.0, 0.0, 1.0, 1.0, 1.0, 0.0, true), 1.0);
  EXPECT_TRUE(console.lines.empty());
  // An iso-value beyond both ends: clamped with the two warning lines.
  EXPECT_EQ(EdgeRootParameter(1.0, 2.0, 0.0, 0.0, 1.0, 0.0, false), 0.0);
  ASSERT_EQ(console.lines.size(), 2u);
  EXPECT_EQ(console.lines[0].second, "[WARNING] Bad average root: -1.000000\n");
  EXPECT_EQ(console.lines[1].second, "\t(1.000000 2.000000) , (0.000000 0.000000) (0.000000)\n");
}

TEST(EdgeRoot, PositionsOnSliceAndVerticalEdges) {
  testing::FreshAllocator fresh;
  OctNode n;
  const int o[3] = {1, 2, 3};
  n.SetDepthAndOffset(2, o);  // width 0.25
  // Face edge 2 (y = 1, along x) on the node's top slice z = 4 (= offset 3 + 1).
  const auto p = SliceEdgeRoot(n, 2, 4, 1.0, -1.0, 0, 0, 0.0, false);
  EXPECT_DOUBLE_EQ(p[0], 0.25 + 0.125);
  EXPECT_DOUBLE_EQ(p[1], 0.75);
  EXPECT_DOUBLE_EQ(p[2], 1.0);
  // Face edge 3 (x = 0, along y) on the bottom slice.
  const auto q = SliceEdgeRoot(n, 3, 3, 1.0, -3.0, 0, 0, 0.0, false);
  EXPECT_DOUBLE_EQ(q[0], 0.25);
  EXPECT_DOUBLE_EQ(q[1], 0.5 + 0.0625);
  EXPECT_DOUBLE_EQ(q[2], 0.75);
  // The vertical edge at square corner 1 (x = 1, y = 0).
  const auto v = VerticalEdgeRoot(n, 1, 1.0, -1.0, 0, 0, 0.0, false);
  EXPECT_DOUBLE_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 0.5);
  EXPECT_DOUBLE_EQ(v[2], 0.75 + 0.125);
}

}  // namespace
}  // namespace quarra::poisson
