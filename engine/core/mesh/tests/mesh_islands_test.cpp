// Island selection and box cropping on generated grids and cylinders.
#include <gtest/gtest.h>

#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/tests/mesh_builders.h"

namespace quarra {
namespace {

using testing::MeshBuilder;

const float kZero[3] = {0, 0, 0};

TEST(MeshIslands, SmallIslandsBySizeAndByBoxSides) {
  {
    MeshBuilder b;
    b.Grid(40, 25, 0.1f);
    b.Grid(83, 3, 0.1f, 0, 10);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    EXPECT_EQ(RemoveSmallIslands(pool, 250, false, kZero, kZero, 0), 0);
    EXPECT_EQ(mesh.GetVertexCount(), 1000);
  }
  {
    MeshBuilder b;
    b.Grid(40, 25, 0.1f, 1, 1, 5);                        // kept by size, inside
    const std::int32_t out = b.Grid(10, 10, 0.1f, 6, 6, 5);  // one vertex lifted out on top
    b.xyz[3 * out + 2] = 12;
    b.Grid(10, 10, 0.1f, 6, 8, 5);                        // wholly inside
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    const float origin[3] = {0, 0, 0}, size[3] = {10, 10, 10};
    const std::int32_t sides = RemoveSmallIslands(pool, 250, true, origin, size, kAboveMaxZ);
    EXPECT_EQ(sides, kAboveMaxZ);
    EXPECT_EQ(mesh.GetVertexCount(), 1100);
    // Outside only on an unmasked side: removed, and not reported.
    MeshBuilder c = b;
    c.xyz[3 * out + 2] = -3;
    Mesh other = c.Build();
    MeshPostProcessingPool otherPool(&other);
    EXPECT_EQ(RemoveSmallIslands(otherPool, 250, true, origin, size, kAboveMaxZ), 0);
    EXPECT_EQ(other.GetVertexCount(), 1000);
  }
}

TEST(MeshIslands, MinorIslandsKeepLargeAndCylindricalOnes) {
  {
    MeshBuilder b;
    b.Grid(250, 200, 0.1f);
    b.Grid(200, 100, 0.1f, 0, 30);
    b.Grid(150, 100, 0.1f, 0, 50);
    b.Grid(25, 20, 0.1f, 0, 70);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    RemoveMinorIslands(pool);
    EXPECT_EQ(mesh.GetVertexCount(), 85000);
  }
  // A sparse grid (vertices 1 apart, beyond the normals' reach) never fits a
  // cylinder, so it survives by size alone; a cylinder is only tried from 2,000 on.
  struct Case {
    int sparseX, sparseY;  // 10,000 or 10,001 vertices
    int dropFromCylinder;  // vertices left out of an 80 × 25 cylinder
    std::int32_t expected;
  };
  for (const Case c : {Case{100, 100, 0, 12000 + 2000}, Case{100, 100, 1, 12000},
                       Case{137, 73, 1, 12000 + 10001}}) {
    MeshBuilder b;
    b.Grid(120, 100, 0.15f);  // the largest
    b.Grid(c.sparseX, c.sparseY, 1, 0, 40);
    b.Cylinder(80, 25, 2, 0.15f, 40, 0, c.dropFromCylinder);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    RemoveMinorIslands(pool);
    EXPECT_EQ(mesh.GetVertexCount(), c.expected) << c.sparseX << " " << c.dropFromCylinder;
  }
}

TEST(MeshIslands, LargestIslandTieAndProtection) {
  MeshBuilder b;
  b.Grid(10, 10, 0.1f);
  const std::int32_t second = b.Grid(10, 10, 0.1f, 5, 0);
  Mesh mesh = b.Build();
  MeshPostProcessingPool pool(&mesh);
  std::vector<std::uint8_t> protect(200, 0);
  // One triangle of the second island: (0,0), (1,0), (1,1).
  protect[second] = protect[second + 1] = protect[second + 11] = 1;
  KeepLargestIsland(pool, protect.data());
  EXPECT_EQ(mesh.GetVertexCount(), 103);
  EXPECT_EQ(mesh.GetFaceCount(), 162 + 1);
  EXPECT_EQ(mesh.GetVertices()[0], 0.0f);

  Mesh empty;
  MeshPostProcessingPool emptyPool(&empty);
  KeepLargestIsland(emptyPool);
  EXPECT_EQ(empty.GetVertexCount(), 0);
}

TEST(MeshIslands, CropByBoxBothWays) {
  struct Case {
    float box[6];
    bool invert;
    std::int32_t vertices, faces;
  };
  const Case cases[] = {
      {{0, 0, -1, 4.5f, 9, 1}, false, 50, 72},  // columns 0–4; the 18 crossing triangles go
      {{0, 0, -1, 4.5f, 9, 1}, true, 50, 72},   // columns 5–9
      {{0, 0, 0, 9, 9, 0}, false, 100, 162},    // bounds inclusive: everything
      {{0, 0, 0, 9, 9, 0}, true, 0, 0},
  };
  for (const Case& c : cases) {
    MeshBuilder b;
    b.Grid(10, 10, 1);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    CropByBox(pool, c.box, c.invert);
    EXPECT_EQ(mesh.GetVertexCount(), c.vertices) << c.box[3] << c.invert;
    EXPECT_EQ(mesh.GetFaceCount(), c.faces) << c.box[3] << c.invert;
  }
}

}  // namespace
}  // namespace quarra
