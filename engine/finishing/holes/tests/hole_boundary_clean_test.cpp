#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/HoleBoundaryClean.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"

namespace quarra {
namespace {

using testing::MeshBuilder;

// A 20 x 20 grid of spacing 0.5; vertex (i, j) sits at (0.5 i, 0.5 j).
constexpr int kSide = 20;
std::int32_t At(float x, float y) { return static_cast<std::int32_t>(std::lround(y / 0.5f) * kSide + std::lround(x / 0.5f)); }

Mesh Grid() {
  MeshBuilder b;
  b.Grid(kSide, kSide, 0.5f);
  return testing::ToMesh(b);
}

struct LoopRun {
  std::vector<std::uint8_t> keep;
  std::vector<BoundaryCut> cuts;
  int Cleared() const { return static_cast<int>(std::count(keep.begin(), keep.end(), 0)); }
};

LoopRun Clean(Mesh& mesh, const std::vector<std::int32_t>& loop, float low, float high) {
  LoopRun run;
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  run.keep.assign(n, 1);
  std::vector<float> distances(n);
  std::vector<std::int32_t> predecessors(n);
  HoleBoundaryClean clean(&mesh);
  clean.SetParameters(2.0f, low, high);
  clean.CleanLoop(loop, run.keep.data(), run.cuts, 1, distances.data(), predecessors.data());
  return run;
}

TEST(HoleBoundaryClean, CutsWhereCloseThroughTheMeshAndFarAlongTheLoop) {
  Mesh mesh = Grid();
  const std::int32_t a = At(0, 2), far = At(9.5f, 9.5f);
  struct Case {
    const char* name;
    float bx, px, py;  // B = (bx, 2), the loop's detour vertex P = (px, py)
    bool cut;
  } cases[] = {
      {"1.5 through the mesh, 7.2 along the loop", 1.5f, 0.5f, 5.5f, true},
      {"1.5 through the mesh, 12.1 along the loop", 1.5f, 0.5f, 8.0f, false},
      {"2.5 through the mesh: not reached", 2.5f, 0.5f, 5.5f, false},
  };
  for (const Case& c : cases) {
    const std::int32_t b = At(c.bx, 2), p = At(c.px, c.py);
    LoopRun run = Clean(mesh, {a, p, b, far}, 2.0f, 5.0f);
    if (c.cut) {
      ASSERT_EQ(run.cuts.size(), 2u) << c.name;  // A to B and B to A
      EXPECT_EQ(run.cuts[0].seed, a);
      EXPECT_EQ(run.cuts[0].target, b);
      EXPECT_NEAR(run.cuts[0].distance, 1.5f, 1e-4f);
      EXPECT_EQ(run.Cleared(), 4) << c.name;  // the row from A to B
      for (float x : {0.0f, 0.5f, 1.0f, 1.5f}) EXPECT_EQ(run.keep[At(x, 2)], 0) << x;
    } else {
      EXPECT_TRUE(run.cuts.empty()) << c.name;
      EXPECT_EQ(run.Cleared(), 0) << c.name;
    }
  }
}

TEST(HoleBoundaryClean, TheArcGoesTheWayOfFewerLoopVertices) {
  Mesh mesh = Grid();
  // A (0, 2) and B (1.5, 2) four positions apart one way (8.3 long) and two the other
  // way, through S (1, 1) (2.5 long): the arc is the short way by positions.
  const std::vector<std::int32_t> loop{At(0, 2), At(0.5f, 5), At(1, 6), At(1.5f, 5), At(1.5f, 2), At(1, 1)};
  EXPECT_TRUE(Clean(mesh, loop, 2.0f, 5.0f).cuts.empty());
  // With bounds around 2.5 the same pair is cut.
  EXPECT_FALSE(Clean(mesh, loop, 1.2f, 1.3f).cuts.empty());
}

TEST(HoleBoundaryClean, RunCutsAroundSmallHolesAndSparesTheLargest) {
  MeshBuilder b;
  b.Grid(kSide, kSide, 0.5f);
  testing::Punch(b, 3.0f, 3.0f, 0.6f);   // small
  testing::Punch(b, 6.5f, 6.5f, 2.1f);   // largest: its rim is round, no arc of 4 to 10 is short through the mesh
  Mesh mesh = testing::ToMesh(b);
  const std::int32_t faces = mesh.GetFaceCount();
  std::vector<HolePatch> before;
  BoundaryLoopCollector(&mesh, false, true).CollectHoles(before, nullptr);
  ASSERT_EQ(before.size(), 2u);
  const std::size_t largestLoop = std::max(before[0].loop.size(), before[1].loop.size());

  Mesh skipped = mesh;
  HoleBoundaryClean(&skipped).HoleBoundaryCleanRun(true, nullptr);
  HoleBoundaryClean(&mesh).HoleBoundaryCleanRun(false, nullptr);
  EXPECT_LT(mesh.GetFaceCount(), faces);
  EXPECT_EQ(mesh.GetFaceCount(), skipped.GetFaceCount());  // the largest hole had nothing to cut
  std::vector<HolePatch> after;
  BoundaryLoopCollector(&mesh, false, true).CollectHoles(after, nullptr);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(std::max(after[0].loop.size(), after[1].loop.size()), largestLoop);

  // Regions over the small hole keep it out of the run.
  Mesh regional = testing::ToMesh(b);
  PolygonRegion3D region;
  region.polygon = {{1.5f, 1.5f}, {4.5f, 1.5f}, {4.5f, 4.5f}, {1.5f, 4.5f}};
  const std::vector<PolygonRegion3D> regions{region};
  HoleBoundaryClean(&regional).HoleBoundaryCleanRun(false, &regions);
  EXPECT_EQ(regional.GetFaceCount(), faces);

  // Without holes every triangle stays.
  Mesh plain = Grid();
  HoleBoundaryClean(&plain).HoleBoundaryCleanRun(false, nullptr);
  EXPECT_EQ(plain.GetFaceCount(), Grid().GetFaceCount());
  EXPECT_EQ(plain.GetVertexCount(), Grid().GetVertexCount());
}

}  // namespace
}  // namespace quarra
