/*
 * Runs the finalizing stage and its defect loop on small built meshes and checks the resulting
 * geometry. How many passes the loop made can't be seen from its return value, so those tests
 * capture the log and count the lines for each iteration and for the limit warning.
 */
#include "engine/finishing/finalize/MeshFinalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/handles/MeshHandles.h"
#include "engine/finishing/handles/tests/handle_fixtures.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"

namespace quarra {
namespace {

using testing::HandleBuilder;

std::int32_t BorderLoops(Mesh& mesh) {
  std::vector<std::vector<std::int32_t>> loops;
  BoundaryLoopCollector(&mesh, false, true).ExtractLoops(loops);
  return static_cast<std::int32_t>(loops.size());
}


TEST(FinalizeMesh, EmptyMeshPassesThrough) {
  Mesh empty;
  EXPECT_TRUE(FinalizeMesh(empty, RefineParameters{}, {}));
  EXPECT_EQ(empty.GetVertexCount(), 0);
  HandleBuilder points;
  points.Add(0, 0, 0);
  Mesh lone = points.Build();
  EXPECT_TRUE(FinalizeMesh(lone, RefineParameters{}, {}));
  EXPECT_EQ(lone.GetVertexCount(), 1);
}

// Handles and inner holes must go while the dome's rim stays open, hence exactly one border loop
// at the end.
TEST(FinalizeMesh, DomeWithHandlesEndsWithItsOuterBorderOnly) {
  Mesh dome = testing::DomeWithHandles({{0.3f, 0.3f, 3.0f}, {0.3f, 0.2f, -2.0f}});
  ASSERT_EQ(CountHandles(dome), 2);
  testing::LogCapture log;
  EXPECT_TRUE(FinalizeMesh(dome, RefineParameters{}, {}));
  EXPECT_TRUE(IsManifoldMesh(dome));
  EXPECT_EQ(CountHandles(dome), 0);
  EXPECT_EQ(BorderLoops(dome), 1);
  EXPECT_EQ(log.Count("Touch max"), 0);
}

// The values tell truncation from the alternatives: rounding would turn 1.23456 into 1.2346, and
// flooring would turn -1.23456 into -1.2346.
TEST(FinalizeMesh, CoordinatesAreTruncatedToTenThousandths) {
  HandleBuilder sphere;
  sphere.Sphere(24, 12, 2.0f);
  sphere.xyz[0] = -1.23456f;
  sphere.xyz[1] = 1.23456f;
  Mesh mesh = sphere.Build();
  EXPECT_TRUE(FinalizeMesh(mesh, RefineParameters{}, {}));
  // 11 rings of 24 vertices plus two poles make 266. An unchanged count shows that nothing was
  // welded or removed before vertex 0 is read.
  ASSERT_EQ(mesh.GetVertexCount(), 24 * 11 + 2);
  EXPECT_NEAR(mesh.GetVertices()[0], -1.2345f, 1e-6f);
  EXPECT_NEAR(mesh.GetVertices()[1], 1.2345f, 1e-6f);
}

TEST(SolveDefects, CleanMeshTakesOneIteration) {
  HandleBuilder sphere;
  sphere.Sphere(24, 12, 2.0f);
  Mesh mesh = sphere.Build();
  testing::LogCapture log;
  EXPECT_TRUE(RefineMent::SolveDefects(mesh, {255, 255, 255}, false, true, nullptr, 10));
  // The colon is part of the match, so "iteration 1:" does not also count "iteration 10:".
  EXPECT_EQ(log.Count("iteration 1:"), 1);
  EXPECT_EQ(log.Count("iteration 2:"), 0);
  EXPECT_EQ(log.Count("Touch max"), 0);
}

// Two spheres through each other: every pass cuts the crossing triangles and fills
// the holes again. With room, the refills stop crossing after five passes (measured);
// with a limit of three the loop ends at the limit and says so.
TEST(SolveDefects, InterpenetratingSpheresEndAtTheLimitOrWhenClean) {
  HandleBuilder spheres;
  spheres.Sphere(120, 90, 2.0f);
  spheres.Sphere(120, 90, 2.0f, 2.5f);
  const Mesh start = spheres.Build();
  {
    // The solver edits its mesh in place, so each run works on its own copy of the start.
    Mesh mesh = start;
    testing::LogCapture log;
    EXPECT_TRUE(RefineMent::SolveDefects(mesh, {255, 255, 255}, false, true, nullptr, 3));
    EXPECT_EQ(log.Count("iteration 3:"), 1);
    EXPECT_EQ(log.Count("iteration 4:"), 0);
    EXPECT_EQ(log.Count(" Touch max 3 iterations, final mesh may still contain holes."), 1);
  }
  Mesh mesh = start;
  testing::LogCapture log;
  EXPECT_TRUE(RefineMent::SolveDefects(mesh, {255, 255, 255}, false, true, nullptr, 10));
  EXPECT_EQ(log.Count("iteration 2:"), 1);
  EXPECT_EQ(log.Count("Touch max"), 0);
  EXPECT_TRUE(IsManifoldMesh(mesh));
  // Each sphere starts with 2 · 120 · 89 = 21360 triangles, 42720 together, so the bound catches a
  // result that has lost more than about half of the surface.
  EXPECT_GT(mesh.GetFaceCount(), 20000);
}

}  // namespace
}  // namespace quarra
