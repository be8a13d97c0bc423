#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/finishing/holes/HoleTriangulator.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"

namespace quarra {
namespace {

using testing::LoopPatch;
using testing::PointMesh;
using testing::Ring;

const float kUp[3] = {0, 0, 1};
const float kDown[3] = {0, 0, -1};

std::vector<std::int32_t> Corners(const HolePatch& p) {
  std::vector<std::int32_t> out;
  for (std::int32_t t = 0; t < p.TriangleCount(); ++t) out.insert(out.end(), p.Triangle(t), p.Triangle(t) + 3);
  return out;
}

TEST(HoleTriangulator, SmallLoopsTable) {
  struct Case {
    const char* name;
    std::vector<float> xyz;
    int mode;
    std::vector<std::int32_t> corners;
  } cases[] = {
      {"three vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 2, {2, 1, 0}},
      {"square, equal areas: apex 1", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 0, {3, 1, 0, 3, 2, 1}},
      // A dart with its reflex corner at position 2: the inner diagonal 0-2 has the
      // smaller total area.
      {"dart, smaller area", {0, 0, 0, 2, 0, 0, 0.5f, 0.5f, 0, 0, 2, 0}, 0, {2, 1, 0, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    Mesh mesh = PointMesh(c.xyz, kDown);
    HolePatch patch = LoopPatch(mesh);
    HoleTriangulator triangulator(&patch, nullptr);
    triangulator.SetWeightMode(c.mode);
    triangulator.Run(-1.0f);
    EXPECT_EQ(Corners(patch), c.corners) << c.name;
    EXPECT_TRUE(testing::ClosesLoopOnce(patch)) << c.name;
  }
  Mesh two = PointMesh({0, 0, 0, 1, 0, 0}, kDown);
  HolePatch open = LoopPatch(two);
  HoleTriangulator(&open, nullptr).Run(-1.0f);
  EXPECT_EQ(open.TriangleCount(), 0);
}

TEST(HoleTriangulator, ARepeatedMeshTriangleCosts10000) {
  // The square again, with the mesh already holding (1, 2, 3): apex 1 would repeat it.
  Mesh mesh = PointMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, kDown);
  const std::int32_t face[3] = {1, 2, 3};
  mesh.SetFaces(1, face);
  MeshPostProcessingPool pool(&mesh);
  HolePatch patch = LoopPatch(mesh);
  HoleTriangulator triangulator(&patch, pool.GetTrConnections());
  triangulator.SetWeightMode(0);
  EXPECT_EQ(triangulator.TriangleWeight(3, 2, 1), HoleTriangulator::kRepeatedTriangleWeight);
  EXPECT_EQ(triangulator.TriangleWeight(0, 1, 2), 0.5f);
  triangulator.Run(-1.0f);
  EXPECT_EQ(Corners(patch), (std::vector<std::int32_t>{2, 1, 0, 3, 2, 0}));
}

TEST(HoleTriangulator, WeightModesFollowTheNormals) {
  // Equilateral-ish triangle emitted as (c, b, a) faces -z for a counter-clockwise a, b, c.
  Mesh down = PointMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, kDown), up = PointMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, kUp);
  HolePatch agrees = LoopPatch(down), opposes = LoopPatch(up);
  HoleTriangulator a(&agrees, nullptr), o(&opposes, nullptr);
  EXPECT_FLOAT_EQ(a.TriangleWeight(0, 1, 2), 0.0f);
  const float d = 0.33f * (2.0f + std::sqrt(2.0f));
  EXPECT_NEAR(o.TriangleWeight(0, 1, 2), d * d * 3.141592f / 0.001f, 1.0f);
  o.SetWeightMode(1);
  EXPECT_NEAR(o.TriangleWeight(0, 1, 2), d * d * 3.141592f, 1e-4f);
  o.SetWeightMode(0);
  EXPECT_FLOAT_EQ(o.TriangleWeight(0, 1, 2), 0.5f);
  o.SetWeightMode(7);
  EXPECT_EQ(o.TriangleWeight(0, 1, 2), 0.0f);
}

TEST(HoleTriangulator, LongLoopsAreSplitFirstAndLinksAreSymmetric) {
  for (int n : {12, 199, 200, 450}) {
    Mesh mesh = PointMesh(Ring(n, 5.0f), kDown);
    HolePatch patch = LoopPatch(mesh);
    HoleTriangulator triangulator(&patch, nullptr);
    triangulator.Run(-1.0f);
    ASSERT_EQ(patch.TriangleCount(), n - 2) << n;
    EXPECT_TRUE(testing::ClosesLoopOnce(patch)) << n;
    EXPECT_TRUE(testing::LinksSymmetric(patch)) << n;
    int unlinked = 0;
    for (std::int32_t t = 0; t < patch.TriangleCount(); ++t)
      for (int k = 3; k < 6; ++k) unlinked += patch.Triangle(t)[k] == -1;
    EXPECT_EQ(unlinked, n) << n;  // exactly the loop edges

    // The size rule: below 200 the direct programme, from 200 on the split.
    HolePatch direct = LoopPatch(mesh), split = LoopPatch(mesh);
    HoleTriangulator(&direct, nullptr).TriangulateMinimumWeight(direct.loop);
    HoleTriangulator(&split, nullptr).TriangulateBySplitting(split.loop);
    const auto& expected = n < 200 ? direct : split;
    std::vector<std::int32_t> got;
    for (std::int32_t t = 0; t < patch.TriangleCount(); ++t) got.insert(got.end(), patch.Triangle(t), patch.Triangle(t) + 3);
    EXPECT_EQ(got, Corners(expected)) << n;
    EXPECT_NE(Corners(direct), Corners(split)) << n;
  }
}

TEST(HoleTriangulator, SpansOfHugeWeightStillCloseTheLoop) {
  // Every candidate opposes the vertex normals and is large, so every span of the
  // table totals 1000000 or more.
  Mesh mesh = PointMesh(Ring(150, 40.0f), kUp);
  HolePatch patch = LoopPatch(mesh);
  HoleTriangulator triangulator(&patch, nullptr);
  // A triangulation of the ring has a triangle across its middle, and one such
  // triangle alone weighs far more than 1000000.
  ASSERT_GT(triangulator.TriangleWeight(0, 50, 100), 1000000.0f);
  triangulator.Run(-1.0f);
  EXPECT_EQ(patch.TriangleCount(), 148);
  EXPECT_TRUE(testing::ClosesLoopOnce(patch));

  // Weights that are not numbers leave no span without an apex either.
  std::vector<float> xyz = Ring(6, 1.0f);
  xyz[4] = std::numeric_limits<float>::quiet_NaN();
  Mesh broken = PointMesh(xyz, kUp);
  HolePatch nan = LoopPatch(broken);
  HoleTriangulator(&nan, nullptr).Run(-1.0f);
  EXPECT_EQ(nan.TriangleCount(), 4);
  EXPECT_TRUE(testing::ClosesLoopOnce(nan));
}

TEST(HoleTriangulator, SplitLongEdgesIsStrictAndKeepsTheLoop) {
  Mesh mesh = PointMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, kDown);
  HolePatch patch = LoopPatch(mesh);
  HoleTriangulator triangulator(&patch, nullptr);
  triangulator.Run(-1.0f);  // (3, 1, 0), (3, 2, 1) across the diagonal 1-3
  ASSERT_EQ(patch.TriangleCount(), 2);
  const HolePatch before = patch;
  triangulator.Run(std::sqrt(2.0f));  // the diagonal is exactly this long
  EXPECT_EQ(patch.triangles, before.triangles);
  triangulator.Run(1.4f);
  ASSERT_EQ(patch.TriangleCount(), 4);
  ASSERT_EQ(patch.NewVertexCount(), 1);
  EXPECT_FLOAT_EQ(patch.newVertices[0], 0.5f);
  EXPECT_FLOAT_EQ(patch.newVertices[1], 0.5f);
  EXPECT_FLOAT_EQ(patch.newVertices[5], -1.0f);  // unit normal of both triangles
  for (std::int32_t t = 0; t < 4; ++t) {
    const std::int32_t* c = patch.Triangle(t);
    EXPECT_TRUE(c[0] == 4 || c[1] == 4 || c[2] == 4) << t;  // all around the midpoint
  }
  EXPECT_TRUE(testing::LinksSymmetric(patch));
  EXPECT_TRUE(testing::ClosesLoopOnce(patch));
  // Every triangle's longest edge is now its loop edge (1 against 0.707): none splits.
  triangulator.Run(0.5f);
  EXPECT_EQ(patch.TriangleCount(), 4);

  // Splits inside a larger patch relink the neighbours around both triangles.
  Mesh ring = PointMesh(Ring(16, 2.0f), kDown);
  HolePatch disc = LoopPatch(ring);
  HoleTriangulator refiner(&disc, nullptr);
  refiner.Run(-1.0f);
  for (int pass = 0; pass < 3; ++pass) {
    refiner.Run(0.8f);
    EXPECT_TRUE(testing::LinksSymmetric(disc)) << pass;
    EXPECT_TRUE(testing::ClosesLoopOnce(disc)) << pass;
  }
  EXPECT_GT(disc.NewVertexCount(), 3);
  EXPECT_EQ(disc.TriangleCount(), 14 + 2 * disc.NewVertexCount());

  // A lone triangle has no neighbour: its long loop edges stay.
  Mesh thin = PointMesh({0, 0, 0, 10, 0, 0, 5, 0.1f, 0}, kDown);
  HolePatch single = LoopPatch(thin);
  HoleTriangulator lone(&single, nullptr);
  lone.Run(-1.0f);
  lone.Run(0.01f);
  EXPECT_EQ(single.TriangleCount(), 1);
}

}  // namespace
}  // namespace quarra
