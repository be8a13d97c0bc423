#include <gtest/gtest.h>

#include <cmath>

#include "engine/reconstruction/poisson/TransferColorsAndTrim.h"

namespace quarra::poisson {
namespace {

TEST(TransferColorsAndTrim, ColoursNearVerticesAndDropsFarOnes) {
  // Two triangles sharing an edge; vertex 3 lies far from every input point.
  Mesh mesh;
  const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 0};
  const std::int32_t f[6] = {0, 1, 2, 1, 3, 2};
  ASSERT_TRUE(mesh.SetVertices(4, v));
  ASSERT_TRUE(mesh.SetFaces(2, f));
  PtCloudParameters parameters;
  parameters.pointSpacing = 0.05f;
  PtCloud cloud(parameters);
  const float points[3][3] = {{0.1f, 0, 0}, {0.9f, 0.1f, 0}, {0, 0.9f, 0.1f}};
  for (const auto& p : points) cloud.Insert(Point(p[0], p[1], p[2], 0, 0, 1, 255, 0, 0, 1.0f, -1));
  cloud.Insert(Point(0.05f, 0.05f, 0, 0, 0, 1, 0, 0, 255, 1.0f, -1));  // blue beside vertex 0
  for (int threads : {1, 4}) {
    Mesh m = mesh;
    EXPECT_TRUE(TransferColorsAndTrim(m, cloud, threads));
    ASSERT_EQ(m.GetVertexCount(), 3);
    ASSERT_EQ(m.GetFaceCount(), 1);
    const float* c = m.GetColors();
    ASSERT_NE(c, nullptr);
    // Vertex 0 sees the red and the blue point: the mean of both.
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[2], 0.5f);
    // Vertex 1 sees only red points.
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    EXPECT_FLOAT_EQ(c[4], 0.0f);
    EXPECT_FLOAT_EQ(c[5], 0.0f);
    ASSERT_NE(m.GetNormals(), nullptr);
    EXPECT_NEAR(std::fabs(m.GetNormals()[2]), 1.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace quarra::poisson
