#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/reconstruction/extraction/PolygonTriangulator.h"

namespace quarra::poisson {
namespace {

using Loop = std::vector<std::array<double, 3>>;
using Tris = std::vector<std::array<int, 3>>;

double Total(const Loop& v, const Tris& t) {
  double s = 0;
  for (const auto& tri : t) s += TriangleMeasure(v[static_cast<std::size_t>(tri[0])], v[static_cast<std::size_t>(tri[1])], v[static_cast<std::size_t>(tri[2])]);
  return s;
}

// The least total over every triangulation, by plain recursion over the polygon's
// vertices i < k < j (no memo).
double Exhaustive(const Loop& v, int i, int j) {
  if (j - i < 2) return 0;
  double best = 1e300;
  for (int k = i + 1; k < j; ++k)
    best = std::min(best, TriangleMeasure(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(k)], v[static_cast<std::size_t>(j)]) +
                              Exhaustive(v, i, k) + Exhaustive(v, k, j));
  return best;
}

TEST(PolygonTriangulator, SmallLoops) {
  PolygonTriangulator t;
  Tris out{{9, 9, 9}};
  t.Triangulate({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, out);
  EXPECT_EQ(out, (Tris{{0, 1, 2}}));
  // A planar square: both diagonals tie, the first pair wins.
  t.Triangulate({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, out);
  EXPECT_EQ(out, (Tris{{0, 1, 2}, {2, 3, 0}}));
  // A folded quad whose diagonal (1, 3) is cheaper.
  t.Triangulate({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, out);
  const Loop folded{{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}};
  const double a = TriangleMeasure(folded[0], folded[1], folded[2]) + TriangleMeasure(folded[2], folded[3], folded[0]);
  const double b = TriangleMeasure(folded[0], folded[1], folded[3]) + TriangleMeasure(folded[3], folded[1], folded[2]);
  EXPECT_EQ(out, a > b ? (Tris{{0, 1, 3}, {3, 1, 2}}) : (Tris{{0, 1, 2}, {2, 3, 0}}));
  EXPECT_NE(a, b);
  // Fewer than three vertices: nothing.
  t.Triangulate({{0, 0, 0}, {1, 0, 0}}, out);
  EXPECT_TRUE(out.empty());
  t.Triangulate({}, out);
  EXPECT_TRUE(out.empty());
  // A convex pentagon: three triangles, the first on the edge (0, 1).
  Loop pentagon;
  for (int i = 0; i < 5; ++i) pentagon.push_back({std::cos(i * 1.2566370614359172), std::sin(i * 1.2566370614359172), 0});
  t.Triangulate(pentagon, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0][0], 0);
  EXPECT_EQ(out[0][1], 1);
  // Collinear vertices: zero-measure triangles, no failure.
  t.Triangulate({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}, out);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(Total({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}, out), 0.0);
}

TEST(PolygonTriangulator, FindsTheLeastTotalOfEveryTriangulation) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  PolygonTriangulator t;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 5 + trial % 4;
    Loop v;
    for (int i = 0; i < n; ++i) {
      const double angle = 6.283185307179586 * i / n;
      v.push_back({std::cos(angle) + 0.3 * u(rng), std::sin(angle) + 0.3 * u(rng), 0.5 * u(rng)});
    }
    Tris out;
    t.Triangulate(v, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n - 2));
    // Every loop edge is used once: a real triangulation of this loop.
    std::vector<int> used(static_cast<std::size_t>(n), 0);
    for (const auto& tri : out)
      for (int e = 0; e < 3; ++e) {
        const int a = tri[static_cast<std::size_t>(e)], b = tri[static_cast<std::size_t>((e + 1) % 3)];
        if ((a + 1) % n == b) ++used[static_cast<std::size_t>(a)];
        if ((b + 1) % n == a) ++used[static_cast<std::size_t>(b)];
      }
    for (int c : used) ASSERT_EQ(c, 1);
    ASSERT_NEAR(Total(v, out), Exhaustive(v, 0, n - 1), 1e-12) << trial;
  }
}

}  // namespace
}  // namespace quarra::poisson
