#include "engine/texture/transfer/TransferUV.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace quarra {
namespace {

using Vec3 = std::array<float, 3>;

Mesh MakeMesh(const std::vector<Vec3>& points, const std::vector<std::int32_t>& faces,
              const std::vector<float>& uv = {}) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(points.size()), nullptr);
  for (std::size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 3; ++k) mesh.GetVertices()[3 * i + k] = points[i][k];
  if (!faces.empty()) mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  if (!uv.empty()) mesh.SetTextureCoordinates(uv.data());
  return mesh;
}

// A gently curved patch over [0, 10] x [0, 10] with `n` x `n` vertices and texture
// coordinates (x / 10, y / 10).
Mesh CurvedPatch(int n, bool withCoordinates = true) {
  std::vector<Vec3> points;
  std::vector<float> uv;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const float x = 10.0f * c / (n - 1), y = 10.0f * r / (n - 1);
      points.push_back({x, y, 0.01f * (x - 5.0f) * (x - 5.0f)});
      uv.insert(uv.end(), {x / 10.0f, y / 10.0f});
    }
  std::vector<std::int32_t> faces;
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c) {
      const int a = r * n + c, b = a + 1, d = a + n, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  return MakeMesh(points, faces, withCoordinates ? uv : std::vector<float>{});
}

// Source: one triangle a, b = a + (1, 0.3, 0), c = a + (-1, 0.3, 0), normal +z, with
// coordinates (0.2, 0.2), (0.6, 0.2), (0.2, 0.7).
Mesh WideTriangle() {
  return MakeMesh({{0, 0, 0}, {1, 0.3f, 0}, {-1, 0.3f, 0}}, {0, 1, 2}, {0.2f, 0.2f, 0.6f, 0.2f, 0.2f, 0.7f});
}

// A small target triangle with its first corner at `p`; `flip` turns its normal to -z.
Mesh SmallTriangleAt(const Vec3& p, bool flip = false) {
  const std::vector<std::int32_t> faces = flip ? std::vector<std::int32_t>{0, 2, 1} : std::vector<std::int32_t>{0, 1, 2};
  return MakeMesh({p, {p[0] + 0.01f, p[1], p[2]}, {p[0], p[1] + 0.01f, p[2]}}, faces);
}

TEST(TransferUV, ProjectionTable) {
  struct Case {
    const char* name;
    Vec3 at;
    bool flip;
    float u, v;  // expected at target vertex 0
  };
  // (0, 0.48) is 0.8 e1 + 0.8 e2: outside the triangle but inside its parallelogram.
  const Case cases[] = {
      {"a source vertex itself", {1, 0.3f, 0}, false, 0.6f, 0.2f},
      {"alpha = beta = 0.8", {0, 0.48f, 0}, false, 0.2f + 0.8f * 0.4f, 0.2f + 0.8f * 0.5f},
      {"opposite normals: third search", {0, 0.48f, 0}, true, 0.2f + 0.8f * 0.4f, 0.2f + 0.8f * 0.5f},
      {"above the plane: gamma dropped", {0, 0.48f, 0.25f}, false, 0.2f + 0.8f * 0.4f, 0.2f + 0.8f * 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh source = WideTriangle();
    Mesh target = SmallTriangleAt(c.at, c.flip);
    source.SetTextureFile("upper.jpg");
    TransferUV(source, target);
    ASSERT_NE(target.GetTextureCoordinates(), nullptr);
    EXPECT_EQ(target.GetTextureFile(), "upper.jpg");
    EXPECT_NEAR(target.GetTextureCoordinates()[0], c.u, 1e-5f);
    EXPECT_NEAR(target.GetTextureCoordinates()[1], c.v, 1e-5f);
  }
}

TEST(TransferUV, ExactVertexCopiesItsCoordinateBitForBit) {
  Mesh source = CurvedPatch(11);
  Mesh target = CurvedPatch(11);
  // Other coordinates in the target, so only the transfer can make them equal.
  std::vector<float> zeros(2 * static_cast<std::size_t>(target.GetVertexCount()), 0.0f);
  target.SetTextureCoordinates(zeros.data());
  TransferUV(source, target);
  for (int i = 0; i < 2 * target.GetVertexCount(); ++i)
    ASSERT_EQ(target.GetTextureCoordinates()[i], source.GetTextureCoordinates()[i]) << i;
}

TEST(TransferUV, FarVertexKeepsItsCoordinateAndIsReported) {
  Mesh source = WideTriangle();
  // 40 away (beyond the square root of 1000) on the normal's side; no coordinates yet.
  Mesh target = SmallTriangleAt({0, 0, 40.0f});
  ::testing::internal::CaptureStdout();
  TransferUV(source, target);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("id=0 on origin mesh not found closest point on QEM mesh\n"), std::string::npos);
  EXPECT_NE(out.find("id=2 on origin mesh not found closest point on QEM mesh\n"), std::string::npos);
  EXPECT_EQ(out.find("id=0 on origin"), out.rfind("id=0 on origin"));  // once
  for (int i = 0; i < 6; ++i) EXPECT_EQ(target.GetTextureCoordinates()[i], 1.0f);

  // Just inside the radius (31.6 > 31.5): found.
  Mesh near = SmallTriangleAt({0, 0, 31.5f});
  ::testing::internal::CaptureStdout();
  TransferUV(source, near);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(TransferUV, DecimatedSourceOntoTheFullPatch) {
  // The coarse patch's vertices are every fourth of the fine one's; its coordinates
  // are linear in (x, y), so the exact answer at a fine vertex is the barycentric
  // interpolation of the coarse face it lies over, which on this gentle curve is
  // (x / 10, y / 10) up to the chord's sag.
  Mesh source = CurvedPatch(11);
  const Mesh full = CurvedPatch(41);
  const std::vector<float> expected(full.GetTextureCoordinates(),
                                    full.GetTextureCoordinates() + 2 * full.GetVertexCount());
  Mesh bare = CurvedPatch(41, false);
  ::testing::internal::CaptureStdout();
  TransferUV(source, bare);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  double worst = 0;
  for (int i = 0; i < 2 * bare.GetVertexCount(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(bare.GetTextureCoordinates()[i]) - expected[i]));
  EXPECT_LT(worst, 2e-3);
}

TEST(TransferUV, SmallestOffsetFromTheFacePlaneWins) {
  // Two faces around s = (0, 0, 0): the plane z = 0 and a tilted one. The target point
  // lies within both parallelograms, 0.05 off the first plane and 0.2 off the second.
  Mesh source = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0.5f}, {0, 1, 0.5f}}, {0, 1, 2, 0, 3, 4},
                         {0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0.5f});
  Mesh target = SmallTriangleAt({0.3f, 0.3f, 0.05f});
  TransferUV(source, target);
  EXPECT_NEAR(target.GetTextureCoordinates()[0], 0.3f, 1e-5f);
  EXPECT_NEAR(target.GetTextureCoordinates()[1], 0.3f, 1e-5f);
}

TEST(TransferUV, NearestVertexWithACompatibleNormal) {
  // A flipped triangle (normal -z, coordinates 0.9) lies nearer to the target point
  // than the upright one (normal +z, coordinates 0.1) the target's normal agrees with.
  Mesh source = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.3f}, {0.5f, 1.5f, 0.3f}, {1.5f, 0.5f, 0.3f}},
                         {0, 1, 2, 3, 4, 5}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f});
  Mesh target = SmallTriangleAt({0.4f, 0.4f, 0.2f});
  TransferUV(source, target);
  EXPECT_NEAR(target.GetTextureCoordinates()[0], 0.1f, 1e-5f);
  source.ComputeNormals();
  target.ComputeNormals();
  EXPECT_TRUE(CompatFunc(&target, &source, 0, 0.5f)(source.GetVertices()));
  EXPECT_FALSE(CompatFunc(&target, &source, 0, 0.5f)(source.GetVertices() + 9));
  EXPECT_FALSE(CompatFunc(&target, &source, 0, 1.0f)(source.GetVertices()));  // strictly greater
}

TEST(TransferUV, EmptyMeshesAreLeftAlone) {
  Mesh source = WideTriangle();
  Mesh empty;
  TransferUV(source, empty);
  EXPECT_EQ(empty.GetTextureCoordinates(), nullptr);
  Mesh target = SmallTriangleAt({0, 0.1f, 0});
  TransferUV(empty, target);
  EXPECT_EQ(target.GetTextureCoordinates(), nullptr);
}

TEST(LinearCombination, SolvesAndRefusesASingularSystem) {
  const double e1[3] = {1, 0.3, 0}, e2[3] = {-1, 0.3, 0}, n[3] = {0, 0, 1};
  const double d[3] = {0.0, 0.48, 0.25};
  double a, b, g;
  ASSERT_TRUE(LinearCombination(d, e1, e2, n, a, b, g));
  EXPECT_NEAR(a, 0.8, 1e-12);
  EXPECT_NEAR(b, 0.8, 1e-12);
  EXPECT_NEAR(g, 0.25, 1e-12);
  const double flat[3] = {2, 0.6, 0};
  EXPECT_FALSE(LinearCombination(d, e1, flat, n, a, b, g));
}

}  // namespace
}  // namespace quarra
