#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"

namespace quarra {
namespace {

using Loops = std::vector<std::vector<std::int32_t>>;
using testing::MeshBuilder;

Loops LoopsOf(Mesh& mesh) {
  Loops loops;
  BoundaryLoopCollector(&mesh, false, true).ExtractLoops(loops);
  return loops;
}

TEST(BoundaryLoopCollector, LoopsOfClosedOpenAndPinchedMeshes) {
  MeshBuilder closed;
  closed.Sphere(8, 12, 1.0f, 0, 0, 0);
  Mesh sphere = testing::ToMesh(closed);
  EXPECT_TRUE(LoopsOf(sphere).empty());

  MeshBuilder disc;
  disc.Grid(4, 4, 1.0f);
  Mesh grid = testing::ToMesh(disc);
  const Loops outer = LoopsOf(grid);
  ASSERT_EQ(outer.size(), 1u);
  // Counter-clockwise seen from +z, the way the grid's triangles run along the border.
  EXPECT_EQ(outer[0], (std::vector<std::int32_t>{0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4}));
  std::vector<HolePatch> holes;
  BoundaryLoopCollector(&grid, false, true).CollectHoles(holes, nullptr);
  EXPECT_TRUE(holes.empty());
  BoundaryLoopCollector(&grid, true, true).CollectHoles(holes, nullptr);
  ASSERT_EQ(holes.size(), 1u);  // keep outer
  EXPECT_EQ(holes[0].loop, outer[0]);

  // Two squares pinched at vertex 2: the walk from 0 meets 2 again and the loop it
  // closed on the way comes out first.
  MeshBuilder eight;
  eight.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0, 0, 0, 0, 2, 2, 0};
  eight.faces = {0, 1, 2, 0, 2, 5, 2, 3, 7, 2, 7, 4};
  Mesh pinched = testing::ToMesh(eight);
  EXPECT_EQ(LoopsOf(pinched), (Loops{{2, 3, 7, 4}, {0, 1, 2, 5}}));
}

TEST(BoundaryLoopCollector, HolesComeLargestFirstWithoutTheOuterBorder) {
  MeshBuilder b;
  b.Grid(13, 7, 1.0f);
  testing::Punch(b, 3, 3, 0.5f);   // two equal holes
  testing::Punch(b, 9, 3, 0.5f);
  Mesh mesh = testing::ToMesh(b);
  const Loops loops = LoopsOf(mesh);
  ASSERT_EQ(loops.size(), 3u);
  std::vector<HolePatch> holes;
  BoundaryLoopCollector(&mesh, false, true).CollectHoles(holes, nullptr);
  ASSERT_EQ(holes.size(), 2u);
  // Equal extents: the reverse of the extraction order.
  const auto contains = [](const HolePatch& p, std::int32_t v) {
    return std::find(p.loop.begin(), p.loop.end(), v) != p.loop.end();
  };
  EXPECT_TRUE(contains(holes[0], 3 * 13 + 9 + 1));
  EXPECT_TRUE(contains(holes[1], 3 * 13 + 3 + 1));
  for (const HolePatch& h : holes) EXPECT_EQ(h.mesh, &mesh);

  // A region over one loop vertex of the left hole drops that hole only.
  PolygonRegion3D region;
  region.polygon = {{3.8f, 2.8f}, {4.2f, 2.8f}, {4.2f, 3.2f}, {3.8f, 3.2f}};
  const std::vector<PolygonRegion3D> regions{region};
  BoundaryLoopCollector(&mesh, false, true).CollectHoles(holes, &regions);
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_TRUE(contains(holes[0], 3 * 13 + 9 + 1));
}

// A loop of n ring vertices with the given normals; the patch triangles of a
// counter-clockwise ring face -z.
struct ShapeCase {
  const char* name;
  int n;
  float nz;             // every loop normal (0, 0, nz) ...
  float firstNz;        // ... except the first
  bool passes;
};

TEST(BoundaryLoopCollector, ShapeFilterTable) {
  const ShapeCase cases[] = {
      {"3 vertices pass whatever the normals", 3, 1, 1, true},
      {"19 vertices pass whatever the normals", 19, 1, 1, true},
      {"20 vertices agreeing with the patch", 20, -1, -1, true},
      {"20 vertices opposing the patch: orientation 0", 20, 1, 1, false},
      {"300 vertices agreeing", 300, -1, -1, true},
      // One long normal against all the others: a spread of about 106.
      {"spread above 90 fails", 30, -1, 100, false},
  };
  for (const ShapeCase& c : cases) {
    const float n[3] = {0, 0, c.nz};
    Mesh mesh = testing::PointMesh(testing::Ring(c.n, 3.0f), n);
    mesh.GetNormals()[2] = c.firstNz;
    BoundaryLoopCollector collector(&mesh, false, false);
    std::vector<HolePatch> patches{testing::LoopPatch(mesh)};
    collector.ShapeFilter(patches);
    EXPECT_EQ(patches.size(), c.passes ? 1u : 0u) << c.name;
    // keep outer inverts the filter
    std::vector<HolePatch> inverted{testing::LoopPatch(mesh)};
    BoundaryLoopCollector(&mesh, true, false).ShapeFilter(inverted);
    EXPECT_EQ(inverted.size(), c.passes ? 0u : 1u) << c.name;
  }
  // Loops of 2 or fewer vertices fail.
  const float up[3] = {0, 0, 1};
  Mesh two = testing::PointMesh({0, 0, 0, 1, 0, 0}, up);
  std::vector<HolePatch> patches{testing::LoopPatch(two)};
  BoundaryLoopCollector(&two, false, false).ShapeFilter(patches);
  EXPECT_TRUE(patches.empty());
}

TEST(BoundaryLoopCollector, OrientationScoreFollowsTheNormals) {
  for (float nz : {-1.0f, 1.0f}) {
    const float n[3] = {0, 0, nz};
    Mesh mesh = testing::PointMesh(testing::Ring(24, 2.0f), n);
    HolePatch patch = testing::LoopPatch(mesh);
    const float score = BoundaryLoopCollector(&mesh, false, false).OrientationScore(patch);
    EXPECT_NEAR(score, nz < 0 ? 1.0f : 0.0f, 1e-4f);
    EXPECT_EQ(patch.TriangleCount(), 22);  // the trial triangles stay
  }
}

}  // namespace
}  // namespace quarra
