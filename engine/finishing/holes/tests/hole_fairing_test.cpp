#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/finishing/holes/HoleFairing.h"
#include "engine/finishing/holes/HoleTriangulator.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"

namespace quarra {
namespace {

const float kDown[3] = {0, 0, -1};

bool HasEdge(const HolePatch& p, std::int32_t a, std::int32_t b) {
  for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
    const std::int32_t* c = p.Triangle(t);
    for (int k = 0; k < 3; ++k)
      if ((c[k] == a && c[(k + 1) % 3] == b) || (c[k] == b && c[(k + 1) % 3] == a)) return true;
  }
  return false;
}

// A flat kite 0 (0, 0), 1 (1, -0.2), 2 (2, 0), 3 (1, 0.2): the short diagonal 1-3
// makes far better triangles than the long one 0-2.
std::vector<float> Kite() { return {0, 0, 0, 1, -0.2f, 0, 2, 0, 0, 1, 0.2f, 0}; }

void SetTriangles(HolePatch& p, std::vector<std::int32_t> corners) {
  p.triangles.clear();
  for (std::size_t i = 0; i < corners.size(); i += 3) p.AddTriangle(corners[i], corners[i + 1], corners[i + 2]);
  BuildAdjacency(p);
}

TEST(HoleFairing, FlipsToBetterTriangles) {
  Mesh mesh = testing::PointMesh(Kite(), kDown);
  HolePatch patch = testing::LoopPatch(mesh);
  SetTriangles(patch, {2, 1, 0, 3, 2, 0});  // across the long diagonal
  HoleFairing fairing(&patch);
  fairing.Run();
  EXPECT_TRUE(HasEdge(patch, 1, 3));
  EXPECT_FALSE(HasEdge(patch, 0, 2));
  EXPECT_TRUE(testing::ClosesLoopOnce(patch));
  EXPECT_TRUE(testing::LinksSymmetric(patch));
  const auto after = patch.triangles;
  fairing.Run();
  EXPECT_EQ(patch.triangles, after);

  // The counts live for one run: with the short diagonal's ends lifted and every
  // normal turned toward the triangles along the long diagonal, the next run flips back.
  mesh.GetVertices()[5] = 1.0f;
  mesh.GetVertices()[11] = 1.0f;
  const float normals[12] = {0, 0, -1, 0, -0.98058f, -0.19612f, 0, 0, -1, 0, 0.98058f, -0.19612f};
  mesh.SetNormals(normals);
  fairing.Run();
  EXPECT_TRUE(HasEdge(patch, 0, 2));
  EXPECT_TRUE(testing::LinksSymmetric(patch));
}

TEST(HoleFairing, FlipsInsideALargerPatchKeepItsLinks) {
  std::vector<float> xyz;
  for (int i = 0; i < 14; ++i) {
    const float a = 2.0f * 3.14159265f * i / 14;
    xyz.insert(xyz.end(), {3.0f * std::cos(a), 0.7f * std::sin(a), 0.0f});
  }
  Mesh mesh = testing::PointMesh(xyz, kDown);
  HolePatch patch = testing::LoopPatch(mesh);
  HoleTriangulator triangulator(&patch, nullptr);
  triangulator.SetWeightMode(0);
  triangulator.Run(-1.0f);
  const auto before = patch.triangles;
  HoleFairing(&patch).Run();
  EXPECT_NE(patch.triangles, before);
  EXPECT_TRUE(testing::ClosesLoopOnce(patch));
  EXPECT_TRUE(testing::LinksSymmetric(patch));
}

TEST(HoleFairing, AnEdgeRepeatingAMeshEdgeFlipsThoughWorseAndStaysFlipped) {
  // The mesh owns a triangle running 3 -> 1, as the patch triangle (3, 1, 0) does.
  std::vector<float> xyz = Kite();
  xyz.insert(xyz.end(), {1, 0, 1});
  Mesh mesh = testing::PointMesh(xyz, kDown);
  const std::int32_t face[3] = {3, 1, 4};
  mesh.SetFaces(1, face);
  HolePatch patch;
  patch.mesh = &mesh;
  patch.loop = {0, 1, 2, 3};
  SetTriangles(patch, {3, 1, 0, 3, 2, 1});  // the good diagonal 1-3
  HoleFairing fairing(&patch);
  fairing.Run();
  EXPECT_TRUE(HasEdge(patch, 0, 2));  // flipped to the slivers, and not back in the second pass
  EXPECT_FALSE(HasEdge(patch, 1, 3));
  EXPECT_TRUE(testing::ClosesLoopOnce(patch));
  EXPECT_TRUE(testing::LinksSymmetric(patch));
}

TEST(HoleFairing, TriangleQuality) {
  const float h = std::sqrt(3.0f) / 2.0f;
  Mesh mesh = testing::PointMesh({0, 0, 0, 1, 0, 0, 0.5f, h, 0, 0, 0, 0}, kDown);
  HolePatch patch = testing::LoopPatch(mesh);
  HoleFairing fairing(&patch);
  EXPECT_NEAR(fairing.TriangleQuality(2, 1, 0), 2.0f, 1e-5f);   // equilateral, normals agree
  EXPECT_NEAR(fairing.TriangleQuality(0, 1, 2), 0.0f, 1e-5f);   // normals oppose
  EXPECT_EQ(fairing.TriangleQuality(0, 3, 1), -10000.0f);        // two corners coincide
}

// One new vertex in the middle of a flat ring of 8 loop vertices.
HolePatch FanPatch(Mesh& mesh, float mx, float my, float mz) {
  const float up[3] = {0, 0, 1};
  mesh = testing::PointMesh(testing::Ring(8, 1.0f), up);
  HolePatch patch = testing::LoopPatch(mesh);
  patch.newVertices = {mx, my, mz, 0, 0, 1};
  std::vector<std::int32_t> corners;
  for (std::int32_t i = 0; i < 8; ++i) corners.insert(corners.end(), {i, (i + 1) % 8, 8});
  SetTriangles(patch, corners);
  return patch;
}

TEST(HoleSmoother, FlatRingPullsTheNewVertexTowardTheCentroid) {
  Mesh mesh;
  HolePatch patch = FanPatch(mesh, 0.5f, 0.25f, 0.0f);
  HoleSmoother(&patch, 0.2f, 0.4f, 1).Run();
  EXPECT_NEAR(patch.newVertices[0], 0.3f, 1e-5f);   // 0.4 of the way to (0, 0)
  EXPECT_NEAR(patch.newVertices[1], 0.15f, 1e-5f);
  EXPECT_NEAR(patch.newVertices[2], 0.0f, 1e-4f);   // flat: nothing to flatten but rounding
  for (std::int32_t v = 0; v < 8; ++v) EXPECT_FLOAT_EQ(mesh.GetVertices()[3 * v + 2], 0.0f);

  // Flattening alone: a coplanar vertex stays, a lifted one is turned toward the ring.
  HolePatch flat = FanPatch(mesh, 0.1f, 0.1f, 0.0f);
  HoleSmoother(&flat, 0.0f, 0.4f, 1).Run();
  EXPECT_FLOAT_EQ(flat.newVertices[0], 0.1f);
  EXPECT_FLOAT_EQ(flat.newVertices[2], 0.0f);
  HolePatch lifted = FanPatch(mesh, 0.0f, 0.0f, 0.5f);
  HoleSmoother(&lifted, 0.0f, 0.4f, 1).Run();
  EXPECT_LT(std::fabs(lifted.newVertices[2]), 0.5f);

  // No new vertex: nothing moves.
  Mesh ring = testing::PointMesh(testing::Ring(6, 1.0f), kDown);
  HolePatch plain = testing::LoopPatch(ring);
  HoleTriangulator(&plain, nullptr).Run(-1.0f);
  const std::vector<float> before(ring.GetVertices(), ring.GetVertices() + 18);
  HoleSmoother(&plain).Run();
  EXPECT_EQ(std::vector<float>(ring.GetVertices(), ring.GetVertices() + 18), before);
}

}  // namespace
}  // namespace quarra
