#include "engine/texture/lscm/MeshParameterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/texture/lscm/tests/PatchMeshes.h"

namespace quarra {
namespace {

// A grid of (nx + 1) x (ny + 1) vertices over [0, x1] x [0, y1] at z = 0.
Mesh Grid(int nx, int ny, float x1, float y1) {
  std::vector<float> v;
  std::vector<std::int32_t> f;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) v.insert(v.end(), {x1 * i / nx, y1 * j / ny, 0.0f});
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
      f.insert(f.end(), {a, b, d, a, d, c});
    }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  mesh.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  return mesh;
}

struct UvRanges {
  float minU, maxU, minV, maxV;
};
UvRanges Ranges(const Mesh& mesh) {
  const float* uv = mesh.GetTextureCoordinates();
  UvRanges r{1e9f, -1e9f, 1e9f, -1e9f};
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    r.minU = std::min(r.minU, uv[2 * i]);
    r.maxU = std::max(r.maxU, uv[2 * i]);
    r.minV = std::min(r.minV, uv[2 * i + 1]);
    r.maxV = std::max(r.maxV, uv[2 * i + 1]);
  }
  return r;
}

std::vector<std::int32_t> Pins(const MeshParameterizer_LSCM& p) {
  std::vector<std::int32_t> pins;
  for (std::int32_t i = 0; i < p.VertexCount(); ++i)
    if (p.PinnedFlags()[i]) pins.push_back(i);
  return pins;
}

TEST(PinRasterSize, LongerAxisTakes256AndTheOtherIsMadeEven) {
  struct Case {
    float ex, ey;
    int rows, columns;
  };
  for (const Case& c : {Case{2, 1, 128, 256}, Case{1, 1, 256, 256}, Case{1, 2, 256, 128}, Case{10, 1, 26, 256},
                        Case{256, 3, 4, 256}, Case{3, 256, 256, 4}, Case{1000, 1, 0, 256}}) {
    int rows = -1, columns = -1;
    PinRasterSize(c.ex, c.ey, rows, columns);
    EXPECT_EQ(rows, c.rows) << c.ex << " x " << c.ey;
    EXPECT_EQ(columns, c.columns) << c.ex << " x " << c.ey;
  }
}

// A band ten times longer than wide: its skeleton runs along x, the pins sit at about
// one eighth and seven eighths of it and take u = 0 and u = 1.
TEST(SelectPinnedVertices, BandIsPinnedAlongItsSkeleton) {
  Mesh band = Grid(100, 10, 10.0f, 1.0f);
  MeshParameterizer_LSCM p;
  p.LoadMesh(band);
  p.SelectPinnedVertices();
  const std::vector<std::int32_t> pins = Pins(p);
  ASSERT_EQ(pins.size(), 2u);
  const float* v = band.GetVertices();
  const auto& uv = p.TextureCoordinates();
  // The band fills its 256 x 26 raster; thinning shortens the line by about half the
  // height at each end, so the skeleton spans x in about [0.5, 9.5].
  std::int32_t left = pins[0], right = pins[1];
  if (v[3 * left] > v[3 * right]) std::swap(left, right);
  EXPECT_NEAR(v[3 * left], 0.5f + 9.0f / 8, 0.4f);
  EXPECT_NEAR(v[3 * right], 9.5f - 9.0f / 8, 0.4f);
  EXPECT_NEAR(v[3 * left + 1], 0.5f, 0.15f);
  EXPECT_NEAR(v[3 * right + 1], 0.5f, 0.15f);
  EXPECT_EQ(uv[2 * left], 0.0f);
  EXPECT_EQ(uv[2 * left + 1], 0.5f);
  EXPECT_EQ(uv[2 * right], 1.0f);
  EXPECT_EQ(uv[2 * right + 1], 0.5f);
}

// A thin diagonal strip vanishes in the two erosions: the projection pins its ends.
TEST(SelectPinnedVertices, SliverFallsBackToTheProjection) {
  std::vector<float> v;
  std::vector<std::int32_t> f;
  constexpr int kSteps = 60;
  for (int i = 0; i <= kSteps; ++i) {
    const float t = 10.0f * i / kSteps;
    v.insert(v.end(), {t - 0.02f, t + 0.02f, 0.1f * i, t + 0.02f, t - 0.02f, 0.0f});
  }
  for (int i = 0; i < kSteps; ++i) f.insert(f.end(), {2 * i, 2 * i + 1, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 2});
  Mesh sliver;
  sliver.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  sliver.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  MeshParameterizer_LSCM p;
  p.LoadMesh(sliver);
  p.SelectPinnedVertices();
  // Extents 10.04, 10.04, 6: x and y tie, so u runs along y and v along x. Vertex 1 has
  // the smallest y, vertex 2 kSteps the largest.
  EXPECT_EQ(Pins(p), (std::vector<std::int32_t>{1, 2 * kSteps}));
  const auto& uv = p.TextureCoordinates();
  EXPECT_FLOAT_EQ(uv[2], 0.0f);
  EXPECT_FLOAT_EQ(uv[3], 0.04f / 10.04f);
  EXPECT_FLOAT_EQ(uv[4 * kSteps], 1.0f);
  EXPECT_FLOAT_EQ(uv[4 * kSteps + 1], 10.0f / 10.04f);
}

// The projection runs along the longer of the two axes other than a strictly shortest
// one; each axis's extremes are their own vertices here, so the pins name the axis.
TEST(SelectPinnedVerticesByProjection, ProjectsAlongTheLongerRemainingAxis) {
  struct Case {
    float a, b, c;  // half extents along x, y, z
    std::vector<std::int32_t> pins;
  };
  for (const Case& c : {Case{1, 2, 3, {4, 5}}, Case{2, 1, 3, {4, 5}}, Case{3, 1, 2, {0, 1}}, Case{1, 3, 2, {2, 3}},
                        Case{3, 2, 1, {0, 1}}, Case{2, 3, 1, {2, 3}}, Case{2, 2, 2, {2, 3}}}) {
    const std::vector<float> v = {-c.a, 0, 0, c.a, 0, 0, 0, -c.b, 0, 0, c.b, 0, 0, 0, -c.c, 0, 0, c.c};
    Mesh points;
    points.SetVertices(6, v.data());
    MeshParameterizer_LSCM p;
    p.LoadMesh(points);
    p.SelectPinnedVerticesByProjection();
    EXPECT_EQ(Pins(p), c.pins) << c.a << " " << c.b << " " << c.c;
  }
}

// A 16-triangle fan: its near-round silhouette thins to a single pixel, nearest to the
// centre vertex for both path points. One pin would let the map shrink to a point; the
// projection's extremes are taken instead.
TEST(Parameterize, FanWithOneSkeletonVertexUsesTwoProjectionPins) {
  constexpr int kRim = 16;
  std::vector<float> v = {0, 0, 0};
  std::vector<std::int32_t> f;
  for (int k = 0; k < kRim; ++k) {
    const double a = 2 * std::numbers::pi * k / kRim;
    v.insert(v.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
    f.insert(f.end(), {0, 1 + k, 1 + (k + 1) % kRim});
  }
  Mesh fan;
  fan.SetVertices(kRim + 1, v.data());
  fan.SetFaces(kRim, f.data());
  Mesh output = fan;
  MeshParameterizer_LSCM p;
  EXPECT_TRUE(p.Parameterize(fan, output, Matrix4x4::Identity()));
  // Extents tie: u along y, v along x; the extremes are the rim vertices at -90 and 90 degrees.
  EXPECT_EQ(Pins(p), (std::vector<std::int32_t>{1 + kRim / 4, 1 + 3 * kRim / 4}));
  EXPECT_GT(p.UVBounds()[4], 0.5f);
  EXPECT_GT(p.UVBounds()[5], 0.5f);
}

TEST(Parameterize, CoincidentPositionsCannotBePinnedAndFail) {
  const std::vector<float> v(3 * 4, 2.5f);
  const std::vector<std::int32_t> f = {0, 1, 2, 0, 2, 3};
  Mesh point;
  point.SetVertices(4, v.data());
  point.SetFaces(2, f.data());
  Mesh output = point;
  MeshParameterizer_LSCM p;
  EXPECT_FALSE(p.Parameterize(point, output, Matrix4x4::Identity()));
  EXPECT_LE(std::count(p.PinnedFlags().begin(), p.PinnedFlags().end(), 1), 1);
  ASSERT_NE(output.GetTextureCoordinates(), nullptr);
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(std::isfinite(output.GetTextureCoordinates()[k]));
}

// A cap in a rigid frame: the output carries the input's positions (after M and its
// inverse), its normals and faces, and texture coordinates starting at 0.
TEST(Parameterize, OutputCarriesTheRestoredMeshAndNormalisedCoordinates) {
  Mesh cap = testing::MakeDiskPatch(12, 0.9, 3.0);
  cap.ComputeNormals();
  const Mesh original = cap;
  Matrix4x4 M;
  M.Rotate(37.0f, 0.3f, -0.5f, 0.8f);
  M.Translate(4.0f, -7.0f, 12.0f);
  ASSERT_TRUE(M.IsRigid());
  Mesh output = cap;
  MeshParameterizer_LSCM p;
  EXPECT_TRUE(p.Parameterize(cap, output, M));

  const std::int32_t n = original.GetVertexCount();
  ASSERT_EQ(output.GetVertexCount(), n);
  ASSERT_EQ(output.GetFaceCount(), original.GetFaceCount());
  float worst = 0.0f, worstNormal = 0.0f;
  for (std::int32_t k = 0; k < 3 * n; ++k) {
    worst = std::max(worst, std::abs(output.GetVertices()[k] - original.GetVertices()[k]));
    worst = std::max(worst, std::abs(cap.GetVertices()[k] - original.GetVertices()[k]));
    worstNormal = std::max(worstNormal, std::abs(output.GetNormals()[k] - original.GetNormals()[k]));
  }
  EXPECT_LT(worst, 1e-5f);
  EXPECT_LT(worstNormal, 1e-5f);
  EXPECT_TRUE(std::equal(original.GetFaces(), original.GetFaces() + 3 * original.GetFaceCount(), output.GetFaces()));

  const float* uv = output.GetTextureCoordinates();
  const auto [minU, maxU, minV, maxV] = Ranges(output);
  EXPECT_EQ(minU, 0.0f);
  EXPECT_EQ(minV, 0.0f);
  EXPECT_LE(maxU, 1.0f + 1e-6f);
  EXPECT_LE(maxV, 1.0f + 1e-6f);
  EXPECT_EQ(testing::MeasureUv(output, std::vector<float>(uv, uv + 2 * n)).flipped, 0);
}

// Extents above 1 are scaled to 1 axis by axis; an extent of at most 1 keeps its scale.
// On the band the pins sit inside its ends, so u spans more than [0, 1], while v keeps
// its conformal scale of about a tenth.
TEST(Parameterize, NormalisationScalesOnlyAxesLongerThanOne) {
  Mesh band = Grid(100, 10, 10.0f, 1.0f);
  Mesh output = band;
  MeshParameterizer_LSCM p;
  EXPECT_TRUE(p.Parameterize(band, output, Matrix4x4::Identity()));
  const float rawU = p.UVBounds()[4], rawV = p.UVBounds()[5];
  EXPECT_GT(rawU, 1.1f);
  EXPECT_LT(rawV, 0.5f);
  const auto [minU, maxU, minV, maxV] = Ranges(output);
  EXPECT_EQ(minU, 0.0f);
  EXPECT_EQ(minV, 0.0f);
  EXPECT_NEAR(maxU, 1.0f, 1e-6f);
  EXPECT_NEAR(maxV, rawV, 1e-6f);
}

TEST(AddTriangleRelations, ZeroLengthFirstEdgeAddsNothing) {
  const std::vector<float> v = {1, 1, 1, 1, 1, 1, 2, 3, 1};
  const std::vector<std::int32_t> f = {0, 1, 2};
  Mesh mesh;
  mesh.SetVertices(3, v.data());
  mesh.SetFaces(1, f.data());
  MeshParameterizer_LSCM p;
  p.LoadMesh(mesh);
  LeastSquaresSystem system(6);
  system.BeginSystem();
  p.AddTriangleRelations(system, 0);
  EXPECT_EQ(system.RowCount(), 2);
  for (std::int32_t r = 0; r < 6; ++r)
    for (const auto& [c, value] : system.NormalMatrix()->Row(r).Pairs()) EXPECT_EQ(value, 0.0f) << r << ", " << c;
}

}  // namespace
}  // namespace quarra
