#include "engine/finishing/handles/MeshIslandProcess.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/handles/MeshHandles.h"
#include "engine/finishing/handles/tests/handle_fixtures.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/refine/MeshSimplication.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

using testing::DomeHandle;
using testing::DomeWithHandles;
using testing::HandleBuilder;

std::vector<float> Positions(const Mesh& mesh) {
  return {mesh.GetVertices(), mesh.GetVertices() + 3 * static_cast<std::size_t>(mesh.GetVertexCount())};
}

std::vector<std::int32_t> Faces(const Mesh& mesh) {
  return {mesh.GetFaces(), mesh.GetFaces() + 3 * static_cast<std::size_t>(mesh.GetFaceCount())};
}

bool Same(const Mesh& a, const Mesh& b) { return Positions(a) == Positions(b) && Faces(a) == Faces(b); }

std::int32_t BorderLoops(Mesh& mesh) {
  std::vector<std::vector<std::int32_t>> loops;
  BoundaryLoopCollector(&mesh, false, true).ExtractLoops(loops);
  return static_cast<std::int32_t>(loops.size());
}

// Vertices inside the box (bounds inclusive).
std::int32_t CountInBox(const Mesh& mesh, const float min[3], const float max[3]) {
  std::int32_t n = 0;
  const float* p = mesh.GetVertices();
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* q = p + 3 * v;
    n += min[0] <= q[0] && q[0] <= max[0] && min[1] <= q[1] && q[1] <= max[1] && min[2] <= q[2] && q[2] <= max[2];
  }
  return n;
}

// The box of the first island of the mesh.
void IslandBox(Mesh& mesh, float min[3], float max[3], std::int32_t* vertices = nullptr) {
  std::vector<MeshPiece> islands;
  ASSERT_TRUE(FindIslands(mesh, CountHandles(mesh), false, islands));
  ASSERT_EQ(islands.size(), 1u);
  EXPECT_TRUE(islands[0].ownsMesh);
  islands[0].mesh->GetBoundingBox(min, max);
  if (vertices) *vertices = islands[0].mesh->GetVertexCount();
}

TEST(SplitPiece, KeepsHandlesWholeOrReportsNone) {
  Mesh dome = DomeWithHandles({{0.3f, 0.3f}});
  auto [a, b] = SplitPiece(WrapMesh(dome));
  EXPECT_EQ(a.handles + b.handles, 1);
  EXPECT_GT(a.mesh->GetFaceCount(), 0);
  EXPECT_GT(b.mesh->GetFaceCount(), 0);
  EXPECT_EQ(a.mesh->GetFaceCount() + b.mesh->GetFaceCount(), dome.GetFaceCount());
  // Every cut of a lone torus runs through its ring or misses it.
  HandleBuilder torus;
  torus.Torus(24, 12, 3.0f, 1.0f);
  Mesh t = torus.Build();
  auto [c, d] = SplitPiece(WrapMesh(t));
  EXPECT_EQ(c.handles, 0);
  EXPECT_EQ(d.handles, 0);
}

TEST(MeshIslandProcess, RemovesTheBoxOfASmallHandleOnly) {
  HandleBuilder sphere;
  sphere.Sphere(24, 12, 2.0f);
  Mesh ball = sphere.Build();
  const Mesh ballBefore = ball;
  EXPECT_TRUE(RefineMent::MeshIslandProcess(ball, 0.1f, 0.5f));
  EXPECT_TRUE(Same(ball, ballBefore));

  Mesh dome = DomeWithHandles({{0.3f, 0.3f}});
  ASSERT_EQ(CountHandles(dome), 1);
  ASSERT_GE(dome.GetVertexCount(), 19900);
  float min[3], max[3];
  IslandBox(dome, min, max);
  const std::int32_t inside = CountInBox(dome, min, max);
  const std::int32_t before = dome.GetVertexCount();
  EXPECT_TRUE(RefineMent::MeshIslandProcess(dome, 0.1f, 0.5f));
  EXPECT_EQ(CountInBox(dome, min, max), 0);
  EXPECT_EQ(dome.GetVertexCount(), before - inside);
  EXPECT_EQ(CountHandles(dome), 0);
  EXPECT_TRUE(IsManifoldMesh(dome));

  // A large handle (box of volume >= 0.5), and a small one on a small dome (its box
  // holds more than a tenth of the vertices), stay.
  for (Mesh kept : {DomeWithHandles({{1.5f, 1.5f}}), DomeWithHandles({{0.3f, 0.3f, 0.0f}}, 8)}) {
    const Mesh copy = kept;
    EXPECT_TRUE(RefineMent::MeshIslandProcess(kept, 0.1f, 0.5f));
    EXPECT_TRUE(Same(kept, copy));
    EXPECT_EQ(CountHandles(kept), 1);
  }
}

TEST(MeshIslandProcess, RefusesNonManifoldMeshes) {
  HandleBuilder bowTie;
  const std::int32_t c = bowTie.Add(0, 0, 0);
  bowTie.Triangle(c, bowTie.Add(1, 0, 0), bowTie.Add(1, 1, 0));
  bowTie.Triangle(c, bowTie.Add(-1, 0, 0), bowTie.Add(-1, -1, 0));
  Mesh mesh = bowTie.Build();
  testing::LogCapture log;
  EXPECT_FALSE(RefineMent::MeshIslandProcess(mesh, 0.1f, 0.5f));
  EXPECT_EQ(log.Count("quarra::RefineMent::MeshIslandProcess mesh is not Manifold!"), 1);
  EXPECT_EQ(mesh.GetFaceCount(), 2);
  EXPECT_EQ(RefineMent::RemoveMeshIslands(&mesh), -1);
}

TEST(RemoveMeshIslands, CutsHandlesAndNeverEmptiesTheMesh) {
  EXPECT_EQ(RefineMent::RemoveMeshIslands(nullptr), -1);
  HandleBuilder sphere;
  sphere.Sphere(24, 12, 2.0f);
  Mesh ball = sphere.Build();
  const Mesh ballBefore = ball;
  EXPECT_EQ(RefineMent::RemoveMeshIslands(&ball), 1);
  EXPECT_TRUE(Same(ball, ballBefore));

  // A small island goes whole: every triangle of it leaves the mesh.
  Mesh dome = DomeWithHandles({{0.3f, 0.3f}});
  std::vector<MeshPiece> islands;
  ASSERT_TRUE(FindIslands(dome, 1, false, islands));
  ASSERT_LE(islands[0].mesh->GetVertexCount(), 499);
  const std::int32_t faces = dome.GetFaceCount();
  EXPECT_EQ(RefineMent::RemoveMeshIslands(&dome), 1);
  // A triangle whose corners all lie in the island goes too, even when the split put it
  // in the other half.
  EXPECT_LE(dome.GetFaceCount(), faces - islands[0].mesh->GetFaceCount());
  EXPECT_GE(dome.GetFaceCount(), faces - islands[0].mesh->GetFaceCount() - 4);
  EXPECT_EQ(CountHandles(dome), 0);
  EXPECT_TRUE(IsManifoldMesh(dome));

  // A thin torus cannot be cropped and has no border to erode: its ring is all of it,
  // and cutting that would leave nothing.
  {
    HandleBuilder thin;
    thin.Torus(60, 12, 10.0f, 0.3f);
    Mesh whole = thin.Build();
    const Mesh wholeBefore = whole;
    testing::LogCapture log;
    EXPECT_EQ(RefineMent::RemoveMeshIslands(&whole), -1);
    EXPECT_TRUE(Same(whole, wholeBefore));
    EXPECT_EQ(log.Count("quarra::RefineMent::RemoveMeshIslands | Cutting the islands would leave no triangle"), 1);
  }
  // A lone torus is its own island: only a ring may go, never every triangle.
  HandleBuilder torus;
  torus.Torus(24, 12, 3.0f, 1.0f);
  Mesh ring = torus.Build();
  const Mesh ringBefore = ring;
  testing::LogCapture log;
  const int result = RefineMent::RemoveMeshIslands(&ring);
  if (result == 1) {
    EXPECT_GT(ring.GetFaceCount(), 0);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Same(ring, ringBefore));
    EXPECT_EQ(log.Count("would leave no triangle"), 1);
  }
}

TEST(RemoveMeshIslands, LargeIslandIsErodedToARing) {
  Mesh dome = DomeWithHandles({{3.0f, 3.0f}});
  std::vector<MeshPiece> islands;
  ASSERT_TRUE(FindIslands(dome, 1, false, islands));
  ASSERT_GT(islands[0].mesh->GetVertexCount(), 499);
  const std::int32_t faces = dome.GetFaceCount();
  EXPECT_EQ(RefineMent::RemoveMeshIslands(&dome), 1);
  EXPECT_EQ(CountHandles(dome), 0);
  EXPECT_TRUE(IsManifoldMesh(dome));
  // Marking leaves a ring of border vertices around the handle.
  Mesh ring = *islands[0].mesh;
  EXPECT_EQ(RefineMent::Processor::MarkCategoryRing(&ring, 5000), 1);
  EXPECT_EQ(CountHandles(ring), 1);
  EXPECT_LT(ring.GetVertexCount(), islands[0].mesh->GetVertexCount() / 2);
  MeshPostProcessingPool pool(&ring);
  const std::uint8_t* border = pool.GetBoundaryFlags();
  std::int32_t inner = 0;
  for (std::int32_t v = 0; v < ring.GetVertexCount(); ++v) inner += border[v] == 0;
  EXPECT_LE(inner, 4);  // measured 1 of 152
  // Only a thin ring is cut (measured 155 of the island's 1,016 triangles).
  EXPECT_GT(faces - dome.GetFaceCount(), 0);
  EXPECT_LT(faces - dome.GetFaceCount(), islands[0].mesh->GetFaceCount() / 2);
}

TEST(RemoveMeshIslands, StopDuringTheSearchLeavesTheMesh) {
  Mesh dome = DomeWithHandles({{0.3f, 0.3f}});
  const Mesh before = dome;
  SetRefineRunState(kRefineRunStopRequested);
  const int result = RefineMent::RemoveMeshIslands(&dome);
  SetRefineRunState(kRefineRunReady);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Same(dome, before));
}

TEST(MarkCategoryRing, RefusesLargeIslands) {
  EXPECT_EQ(RefineMent::Processor::MarkCategoryRing(nullptr, 5000), -1);
  // A thin closed torus cannot shrink: every crop severs its ring, and it has no border.
  HandleBuilder torus;
  torus.Torus(200, 52, 10.0f, 0.3f);
  Mesh big = torus.Build();
  testing::LogCapture log;
  EXPECT_EQ(RefineMent::Processor::MarkCategoryRing(&big, 5000), -1);
  EXPECT_EQ(log.Count("quarra::RefineMent::Processor::MarkCategoryRing | Fail to mark large isolated mesh."), 1);
}

TEST(RemoveCategoryMesh, CutsTrianglesWhoseCornersAllMatch) {
  HandleBuilder grid;
  grid.Grid(4, 4, 1.0f);
  Mesh mesh = grid.Build();
  // An island holding the vertices of the first row of quads.
  HandleBuilder part;
  part.Grid(4, 2, 1.0f);
  MeshPiece island;
  island.mesh = std::make_shared<Mesh>(part.Build());
  RefineMent::Processor::RemoveCategoryMesh(&mesh, {island});
  EXPECT_EQ(mesh.GetFaceCount(), 18 - 6);
  EXPECT_EQ(mesh.GetVertexCount(), 12);
}

}  // namespace
}  // namespace quarra
