#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"
#include "engine/finishing/refine/MeshClean.h"
#include "engine/finishing/tests/support/CrownFixture.h"

namespace quarra {
namespace {

using testing::EdgeManifold;
using testing::HoleCount;

// The punched crown with a flap on an interior edge, a second fan on one vertex (a bow
// tie) and a separate 100-vertex island.
Mesh DirtyCrown() {
  Mesh crown = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  std::vector<float> xyz(crown.GetVertices(), crown.GetVertices() + 3 * crown.GetVertexCount());
  std::vector<std::int32_t> faces(crown.GetFaces(), crown.GetFaces() + 3 * crown.GetFaceCount());
  const auto add = [&](float x, float y, float z) {
    xyz.insert(xyz.end(), {x, y, z});
    return static_cast<std::int32_t>(xyz.size() / 3 - 1);
  };
  // Flap: a third triangle on the edge of the crown's first triangle.
  const std::int32_t a = faces[0], b = faces[1];
  const std::int32_t up = add(xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2] + 1.0f);
  faces.insert(faces.end(), {a, b, up});
  // Bow tie: two triangles meeting the crown only at one of its vertices.
  const std::int32_t pin = faces[3 * 5000];
  const std::int32_t q = add(xyz[3 * pin], xyz[3 * pin + 1], xyz[3 * pin + 2] + 2.0f);
  const std::int32_t r = add(xyz[3 * pin] + 0.1f, xyz[3 * pin + 1], xyz[3 * pin + 2] + 2.0f);
  const std::int32_t s = add(xyz[3 * pin], xyz[3 * pin + 1] + 0.1f, xyz[3 * pin + 2] + 2.0f);
  faces.insert(faces.end(), {pin, q, r, pin, r, s});
  // A 10 x 10 island far off.
  testing::MeshBuilder island;
  island.Grid(10, 10, 0.05f, 30.0f, 0.0f, 0.0f);
  const std::int32_t first = static_cast<std::int32_t>(xyz.size() / 3);
  xyz.insert(xyz.end(), island.xyz.begin(), island.xyz.end());
  for (std::int32_t v : island.faces) faces.push_back(first + v);
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

TEST(CleanMesh, EmptyMeshIsLeftAlone) {
  Mesh empty;
  EXPECT_TRUE(CleanMesh(empty, RefineParameters{}, {}));
  EXPECT_EQ(empty.GetVertexCount(), 0);
}

TEST(CleanMesh, ADirtyCrownComesOutManifoldWithOnlyItsOuterBorder) {
  Mesh mesh = DirtyCrown();
  ASSERT_FALSE(EdgeManifold(mesh));
  RefineParameters parameters;
  parameters.holeFillingColor = {200, 100, 50};
  ASSERT_TRUE(CleanMesh(mesh, parameters, {}));
  EXPECT_TRUE(EdgeManifold(mesh));
  EXPECT_EQ(HoleCount(mesh), 0u);
  std::int32_t coloured = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    ASSERT_LT(mesh.GetVertices()[3 * v], 20.0f) << "the island survived";
    coloured += mesh.GetColors()[3 * v] == 200 / 255.0f && mesh.GetColors()[3 * v + 2] == 50 / 255.0f;
  }
  EXPECT_GE(coloured, 40);
}

TEST(CleanMesh, HolesInRegionsStayOpenWhenAsked) {
  PolygonRegion3D region;  // over the small hole at (0.3, 3.6)
  region.polygon = {{-0.5f, 2.8f}, {1.1f, 2.8f}, {1.1f, 4.4f}, {-0.5f, 4.4f}};
  const std::vector<PolygonRegion3D> regions{region};
  RefineParameters skip;
  skip.skipHoleCleanerInRegion = true;
  Mesh kept = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  ASSERT_TRUE(CleanMesh(kept, skip, regions));
  EXPECT_EQ(HoleCount(kept), 1u);
  // Regions without the flag change nothing either.
  Mesh unflagged = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  ASSERT_TRUE(CleanMesh(unflagged, RefineParameters{}, regions));
  EXPECT_EQ(HoleCount(unflagged), 0u);
  // Without regions the flag changes nothing.
  Mesh all = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  ASSERT_TRUE(CleanMesh(all, skip, {}));
  EXPECT_EQ(HoleCount(all), 0u);
}

TEST(BoundaryCleaning, SectorTable) {
  EXPECT_EQ(RefineMent::CrossingTriangleSector(0, 134), 134);
  EXPECT_EQ(RefineMent::CrossingTriangleSector(5, 6), 5);
  EXPECT_EQ(RefineMent::CrossingTriangleSector(0, 1), 0);
  EXPECT_EQ(RefineMent::BoundarySector(1.0f, 0.0f), 0);
  EXPECT_EQ(RefineMent::BoundarySector(-1.0f, 0.0f), 67);
  EXPECT_EQ(RefineMent::BoundarySector(1.0f, -0.001f), 134);
  EXPECT_EQ(RefineMent::BoundarySector(0.0f, 1.0f), 33);
}

TEST(BoundaryCleaning, NullEmptyAndClosedMeshes) {
  RefineMent::Processor processor;
  EXPECT_FALSE(RefineMent::BoundaryCleaning(processor, nullptr));
  Mesh empty;
  EXPECT_TRUE(RefineMent::BoundaryCleaning(processor, &empty));
  testing::MeshBuilder b;
  b.Sphere(24, 12, 5.0f);
  Mesh sphere;
  sphere.SetVertices(b.VertexCount(), b.xyz.data());
  sphere.SetFaces(static_cast<std::int32_t>(b.faces.size() / 3), b.faces.data());
  MeshPostProcessingPool pool(&sphere);
  EXPECT_TRUE(RefineMent::SectorControlPoints(pool).empty());
  const std::int32_t faces = sphere.GetFaceCount();
  EXPECT_TRUE(RefineMent::BoundaryCleaning(processor, &sphere));
  EXPECT_EQ(sphere.GetFaceCount(), faces);
  EXPECT_EQ(processor.mesh, nullptr);
  EXPECT_EQ(processor.pool, nullptr);
}

TEST(BoundaryCleaning, ASingleControlPointIsPairedWithItself) {
  testing::MeshBuilder b;
  b.Grid(10, 10, 0.5f, 1.0f, 1.0f);
  Mesh grid;
  grid.SetVertices(b.VertexCount(), b.xyz.data());
  grid.SetFaces(static_cast<std::int32_t>(b.faces.size() / 3), b.faces.data());
  MeshPostProcessingPool pool(&grid);
  const std::int32_t faces = grid.GetFaceCount();
  RefineMent::LinkAndRemove(pool, {0});
  EXPECT_EQ(grid.GetFaceCount(), faces);
}

// A U-shaped arch band in z = 0 about the origin (radii 8 to 10, the opening toward -y)
// with 12 thin spikes sticking out of its outer border.
Mesh SpikedArch() {
  testing::MeshBuilder b;
  const int around = 240, across = 5;
  for (int j = 0; j < across; ++j)
    for (int i = 0; i < around; ++i) {
      const float a = -0.25f * 3.14159265f + 1.5f * 3.14159265f * i / (around - 1);
      const float r = 8.0f + 2.0f * j / (across - 1);
      b.Add(r * std::cos(a), r * std::sin(a), 0.0f);
    }
  for (int j = 0; j + 1 < across; ++j)
    for (int i = 0; i + 1 < around; ++i) {
      const std::int32_t v = j * around + i;
      b.Triangle(v, v + 1, v + around + 1);
      b.Triangle(v, v + around + 1, v + around);
    }
  // Spikes: a long thin triangle on every 20th outer border edge.
  for (int i = 10; i + 1 < around; i += 20) {
    const std::int32_t v = (across - 1) * around + i;
    const float* p = &b.xyz[3 * static_cast<std::size_t>(v)];
    const std::int32_t tip = b.Add(p[0] * 1.15f, p[1] * 1.15f, 0.0f);
    b.Triangle(v, v + 1, tip);
  }
  Mesh mesh;
  mesh.SetVertices(b.VertexCount(), b.xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(b.faces.size() / 3), b.faces.data());
  return mesh;
}

TEST(BoundaryCleaning, AnArchBandLosesItsSpikesAndStaysOnePiece) {
  Mesh mesh = SpikedArch();
  RefineMent::Processor processor;
  ASSERT_TRUE(RefineMent::BoundaryCleaning(processor, &mesh));
  // A spike goes when a cut runs along its base; one whose tip ends a sector's chain
  // becomes a control point itself and stays. Measured: 7 of 12 go.
  int tips = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    tips += std::hypot(p[0], p[1]) > 10.5f;
  }
  EXPECT_LE(tips, 6);
  EXPECT_GT(mesh.GetFaceCount(), 1700);  // the band (1912 triangles) stays but for strips along the cuts
  MeshPostProcessingPool pool(&mesh);
  EXPECT_EQ(pool.GetIslandCount(), 1);
}

}  // namespace
}  // namespace quarra
