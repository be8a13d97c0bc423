#include <gtest/gtest.h>

#include <vector>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/refine/TriangleTable.h"

namespace quarra {
namespace {

Mesh MakeMesh(std::vector<float> xyz, std::vector<std::int32_t> faces) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

TEST(TriangleTable, LinksNeedConsistentOrientationAndTheLastMatchWins) {
  // 0-1 shared by (0, 1, 2) and (1, 0, 3) consistently, by (0, 1, 4) against it.
  Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0, 0.5f, -2, 0}, {0, 1, 2, 0, 1, 4});
  TriangleTable table;
  table.BuildFromMesh(mesh, nullptr);
  EXPECT_EQ(table.Triangles()[0][5], -1);  // opposite orientation: no link
  EXPECT_EQ(table.Triangles()[1][5], -1);

  Mesh fan = MakeMesh({0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0, 0.5f, -2, 0}, {0, 1, 2, 1, 0, 3, 1, 0, 4});
  table.BuildFromMesh(fan, nullptr);
  EXPECT_EQ(table.Triangles()[0][5], 2);  // two matches across 0-1: the last in the list
  EXPECT_EQ(table.Triangles()[2][5], 0);
  std::int32_t first, last;
  EXPECT_EQ(table.EdgeOpposites(0, 1, first, last), 3);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
}

// A 5 x 5 grid, spacing 1, vertex (i, j) = 5 j + i.
Mesh Grid5() {
  testing::MeshBuilder b;
  b.Grid(5, 5, 1.0f);
  return MakeMesh(b.xyz, b.faces);
}

TEST(TriangleTable, ContractRefusalsChangeNothing) {
  // A closed double pyramid over 0-1: 0 and 1 share the apex 4 besides the opposite
  // vertices 2 and 3 of their edge.
  Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0, 0.5f, 0.3f, 1},
                       {0, 1, 2, 1, 0, 3, 0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4});
  TriangleTable table;
  table.BuildFromMesh(mesh, nullptr);
  const auto before = table.Triangles();
  const float mid[3] = {0.5f, 0, 0};
  EXPECT_EQ(table.Contract(0, 1, mid), TriangleTable::kLinkConditionViolated);  // 4 neighbours both
  EXPECT_EQ(table.Triangles(), before);
  // The inner diagonal of a lone quad joins two rim vertices: collapsing it would
  // leave nothing.
  Mesh quad = MakeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  table.BuildFromMesh(quad, nullptr);
  const auto lone = table.Triangles();
  EXPECT_EQ(table.Contract(0, 2, mid), TriangleTable::kLinkConditionViolated);
  EXPECT_EQ(table.Triangles(), lone);

  Mesh grid = Grid5();
  table.BuildFromMesh(grid, nullptr);
  const auto flat = table.Triangles();
  const float farAcross[3] = {3.5f, 1.0f, 0.0f};  // 6 moved past 7 and 8: its triangles turn over
  EXPECT_EQ(table.Contract(6, 12, farAcross), TriangleTable::kFlipsAroundRemoved);
  const float farBack[3] = {-1.5f, 2.0f, 0.0f};   // 12 moved past 10 and 11
  std::int32_t first, last;
  ASSERT_EQ(table.EdgeOpposites(12, 6, first, last), 2);
  EXPECT_EQ(table.Contract(12, 6, farBack), TriangleTable::kFlipsAroundRemoved);
  EXPECT_EQ(table.Triangles(), flat);
  // Inside 6's ring but beyond 12's: only the kept vertex's triangles turn over.
  const float nearSix[3] = {0.6f, 0.6f, 0.0f};
  EXPECT_EQ(table.Contract(6, 12, nearSix), TriangleTable::kFlipsAroundKept);
  EXPECT_EQ(table.Triangles(), flat);
}

TEST(TriangleTable, ContractAndWriteBack) {
  Mesh grid = Grid5();
  TriangleTable table;
  table.BuildFromMesh(grid, nullptr);
  std::int32_t first, last;
  ASSERT_EQ(table.EdgeOpposites(6, 12, first, last), 2);
  const float target[3] = {1.5f, 1.5f, 0.0f};
  ASSERT_EQ(table.Contract(6, 12, target), TriangleTable::kContracted);
  EXPECT_EQ(table.Position(6)[0], -10.0f);
  EXPECT_EQ(table.Position(6)[2], -10.0f);
  EXPECT_EQ(table.Position(12)[0], 1.5f);
  EXPECT_TRUE(table.Incident(6).empty());
  int valid = 0;
  for (const auto& t : table.Triangles()) {
    valid += TriangleTable::IsValid(t);
    for (int k = 0; k < 3; ++k) EXPECT_NE(t[k], 6);
    for (int k = 3; k < 6; ++k)  // links stay symmetric
      if (t[k] >= 0) {
        const auto& o = table.Triangles()[t[k]];
        EXPECT_TRUE(o[3] == &t - &table.Triangles()[0] || o[4] == &t - &table.Triangles()[0] ||
                    o[5] == &t - &table.Triangles()[0]);
      }
  }
  EXPECT_EQ(valid, 30);
  ASSERT_TRUE(table.WriteBackToMesh(grid));
  EXPECT_EQ(grid.GetVertexCount(), 24);
  EXPECT_EQ(grid.GetFaceCount(), 30);
  for (std::int32_t v = 0; v < grid.GetVertexCount(); ++v) EXPECT_NE(grid.GetVertices()[3 * v], -10.0f);
  ASSERT_NE(grid.GetNormals(), nullptr);
}

}  // namespace
}  // namespace quarra
