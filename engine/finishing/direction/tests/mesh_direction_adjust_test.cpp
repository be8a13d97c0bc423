#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/direction/MeshDirectionAdjust.h"
#include "engine/finishing/tests/support/SyntheticArch.h"

namespace quarra {
namespace {

using Vec3 = MeshDirectionAdjust::Vec3;
using Rays = MeshDirectionAdjust::Rays;
constexpr double kPi = 3.14159265358979323846;

Vec3 Unit(Vec3 v) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float AngleDegrees(const Vec3& a, const Vec3& b) {
  return static_cast<float>(std::acos(std::clamp(Dot(Unit(a), Unit(b)), -1.0f, 1.0f)) * 180.0 / kPi);
}
Vec3 Direction(const Matrix4x4& t, const Vec3& v) {
  Vec3 out;
  t.TransformDirection(v[0], v[1], v[2], out.data());
  return out;
}
Vec3 Position(const Matrix4x4& t, const Vec3& v) {
  Vec3 out;
  t.TransformPoint(v[0], v[1], v[2], out.data());
  return out;
}

MeshDirectionAdjust With(int type, Rays rays, std::vector<Point> points = {}) {
  MeshDirectionAdjust m;
  m.Initialize(type, std::move(rays), std::move(points));
  return m;
}

TEST(MeshDirectionAdjust, ViewClustersCountOnceEach) {
  struct Row {
    float distance, degrees;
    bool oneCluster;
  };
  const std::vector<Row> rows = {{4.9f, 10.0f, true}, {5.0f, 10.0f, false}, {4.9f, 15.0f, false}};
  // A third view well away carries (0, 0, -1): with one cluster of the first two the
  // mean lies halfway between that cluster's direction and (0, 0, -1); with two clusters
  // the first two weigh twice.
  for (const Row& row : rows) {
    const double a = row.degrees * kPi / 180.0;
    Rays rays;
    rays[1] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    rays[2] = {{static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a))}, {row.distance, 0.0f, 0.0f}};
    rays[3] = {{1.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}};
    const Vec3 m = With(1, rays).MeanViewDirection();
    const Vec3 first = Unit({0.0f, 0.0f, 1.0f}), second = rays[2].direction;
    Vec3 expected;
    if (row.oneCluster) {
      const Vec3 cluster = Unit({first[0] + second[0], 0.0f, first[2] + second[2]});
      expected = Unit({cluster[0] + 1.0f, 0.0f, cluster[2]});
    } else {
      expected = Unit({first[0] + second[0] + 1.0f, 0.0f, first[2] + second[2]});
    }
    EXPECT_LT(AngleDegrees(m, expected), 0.01f) << row.distance << " " << row.degrees;
  }
}

TEST(MeshDirectionAdjust, FewerThanThreeViewsGiveTheMeanDirection) {
  Rays rays;
  rays[4] = {{0.0f, 0.6f, 0.8f}, {0.0f, 0.0f, 0.0f}};
  rays[9] = {{0.0f, 0.6f, 0.8f}, {30.0f, 0.0f, 0.0f}};
  const MeshDirectionAdjust m = With(1, rays);
  for (float w : {0.0f, 25.0f}) {
    const Vec3 n = m.EstimateViewPlaneNormal(3, w);
    EXPECT_NEAR(n[1], 0.6f, 1e-6);
    EXPECT_NEAR(n[2], 0.8f, 1e-6);
  }
}

TEST(MeshDirectionAdjust, ViewsOnAPlaneAlignItsNormalNotTheirMeanDirection) {
  // Views on the plane z = 10, all looking 20° off its normal (0, 0, 1).
  const double a = 20.0 * kPi / 180.0;
  const Vec3 tilted{static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a))};
  Rays rays;
  int id = 0;
  for (float x = -20.0f; x <= 20.0f; x += 5.0f)
    for (float y = -10.0f; y <= 10.0f; y += 10.0f) rays[id++] = {tilted, {x, y, 10.0f}};
  const MeshDirectionAdjust m = With(1, rays, {Point(0, 0, 0), Point(1, 1, 1)});
  // Turned towards the views; the weighted estimate leans a little towards them (2.5°).
  EXPECT_LT(AngleDegrees(m.EstimateViewPlaneNormal(3, 0.0f), {0.0f, 0.0f, 1.0f}), 0.01f);
  const Vec3 weighted = m.EstimateViewPlaneNormal(3, 25.0f);
  EXPECT_LT(AngleDegrees(weighted, {0.0f, 0.0f, 1.0f}), 3.0f);
  EXPECT_GT(weighted[0], 0.0f);
  // The weighted normal is what the alignment carries onto -z, not the views' 20°.
  Matrix4x4 t;
  ASSERT_TRUE(m.AlignToViewDirection(t));
  EXPECT_LT(AngleDegrees(Direction(t, weighted), {0.0f, 0.0f, -1.0f}), 0.01f);
}

TEST(MeshDirectionAdjust, AlignmentOfTheExtremeDirectionsIsFinite) {
  std::vector<Point> points = {Point(1, 2, 3), Point(-1, 0, 5)};
  for (float z : {-1.0f, 1.0f}) {
    Rays rays;
    rays[0] = {{0.0f, 0.0f, z}, {0.0f, 0.0f, 0.0f}};
    Matrix4x4 t;
    ASSERT_TRUE(With(1, rays, points).AlignToViewDirection(t));
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(t[i]));
    const Vec3 d = Direction(t, {0.0f, 0.0f, z});
    EXPECT_NEAR(d[2], -1.0f, 1e-6);
    if (z < 0) {
      EXPECT_NEAR(t(0, 0), 1.0f, 1e-6);  // the identity rotation
      EXPECT_NEAR(t(1, 1), 1.0f, 1e-6);
    } else {
      EXPECT_NEAR(t(0, 0), 1.0f, 1e-6);  // a half turn about x
      EXPECT_NEAR(t(1, 1), -1.0f, 1e-6);
    }
  }
  // Opposite views cancel: no direction, no rotation, still finite.
  Rays cancel;
  cancel[0] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
  cancel[1] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}};
  Matrix4x4 t;
  ASSERT_TRUE(With(1, cancel, points).AlignToViewDirection(t));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(t[i])) << i;
  EXPECT_EQ(t(0, 0), 1.0f);
  // Types outside the two arch groups are refused.
  Rays one;
  one[0] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}};
  EXPECT_FALSE(With(2, one, points).AlignToViewDirection(t));
}

TEST(MeshDirectionAdjust, HeightQuantileAndFootprint) {
  std::vector<Point> points;
  for (int i = 0; i < 100; ++i) points.emplace_back(0.0f, 0.0f, static_cast<float>(i));
  Rays rays;
  rays[0] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}};
  float q = 0;
  ASSERT_TRUE(With(1, rays, points).HeightQuantile(Matrix4x4(), false, q));
  EXPECT_EQ(q, 5.0f);
  ASSERT_TRUE(With(0, rays, points).HeightQuantile(Matrix4x4(), true, q));
  EXPECT_EQ(q, 94.0f);
  EXPECT_FALSE(With(0, rays).HeightQuantile(Matrix4x4(), true, q));

  // A flat footprint keeps every point in the band.
  std::vector<Point> flat;
  for (int i = 0; i < 10; ++i) flat.emplace_back(static_cast<float>(i), static_cast<float>(2 * i), 3.0f);
  for (int type : {0, 1}) {
    Imagechar_pool mask;
    With(type, rays, flat).RasterizeArchMask(Matrix4x4(), 0.25f, mask);
    int set = 0;
    for (int k = 0; k < 128 * 128; ++k) set += mask.GetData()[k] != 0;
    EXPECT_EQ(set, 9) << type;  // the point at the far corner lands on index 128
    EXPECT_FLOAT_EQ(mask.GetSpacing()[0], 18.0f / 128.0f);
  }
  // One point: pixel size 1, at pixel (0, 0).
  Imagechar_pool mask;
  With(1, rays, {Point(4, 5, 6)}).RasterizeArchMask(Matrix4x4(), 0.25f, mask);
  EXPECT_EQ(mask.GetSpacing()[0], 1.0f);
  EXPECT_EQ(mask.GetData()[0], 255);
}

TEST(MeshDirectionAdjust, AnEmptyCatalogGivesTheIdentityAndOneWarning) {
  testing::LogCapture log;
  MeshDirectionAdjust m;
  Matrix4x4 t;
  t[3] = 7.0f;
  float score = 5.0f;
  EXPECT_TRUE(m.Compute(1, {}, {}, t, score));
  EXPECT_EQ(t, Matrix4x4());
  EXPECT_EQ(score, 0.0f);
  EXPECT_EQ(log.Count("MeshDirectionAdjust: empty input in catalog 1."), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(MeshDirectionAdjust, SymmetricEigen3MatchesEigen) {
  const double cases[3][3][3] = {
      {{4, 1, 0.5}, {1, 3, -0.2}, {0.5, -0.2, 1}},
      {{2, 0, 0}, {0, 2, 0}, {0, 0, 5}},  // a repeated eigenvalue
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},  // two zero eigenvalues
  };
  for (const auto& a : cases) {
    double values[3], vectors[3][3];
    SymmetricEigen3(a, values, vectors);
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m(r, c) = a[r][c];
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(m);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(values[k], eigen.eigenvalues()(k), 1e-12);
      Eigen::Vector3d v(vectors[0][k], vectors[1][k], vectors[2][k]);
      EXPECT_NEAR(v.norm(), 1.0, 1e-12);
      EXPECT_LT((m * v - values[k] * v).norm(), 1e-12);  // an eigenvector, whatever the basis
    }
  }
}

// --- a whole computation on a synthetic arch ----------------------------------

TEST(MeshDirectionAdjust, PutsASyntheticArchIntoTheStandardPose) {
  for (bool lower : {false, true}) {
    const testing::Arch arch = testing::MakeArch(lower, 25.0f, 37.0f, 20000);
    MeshDirectionAdjust m;
    Matrix4x4 t;
    float score = 0.0f;
    ASSERT_TRUE(m.Compute(lower ? 0 : 1, arch.rays, arch.points, t, score)) << lower;
    EXPECT_GT(score, 0.0f);
    // Upper arches end with the teeth towards -z, lower ones towards +z.
    EXPECT_LT(AngleDegrees(Direction(t, arch.teeth), {0.0f, 0.0f, lower ? 1.0f : -1.0f}), 1.0f) << lower;
    // The tooth tips (5 % of the heights from their side) sit at z = 0.
    std::vector<float> heights;
    for (const Point& p : arch.points) heights.push_back(Position(t, {p.x, p.y, p.z})[2]);
    std::sort(heights.begin(), heights.end());
    if (lower) std::reverse(heights.begin(), heights.end());
    EXPECT_NEAR(heights[heights.size() / 20], 0.0f, 1e-3) << lower;
    // The footprint is centred on the z axis.
    double sx = 0, sy = 0;
    for (const Point& p : arch.points) {
      const Vec3 q = Position(t, {p.x, p.y, p.z});
      sx += q[0];
      sy += q[1];
    }
    EXPECT_NEAR(sx / arch.points.size(), 0.0, 0.05);
    EXPECT_NEAR(sy / arch.points.size(), 0.0, 0.05);
    // The arch opens towards +y: from the front teeth towards the molars.
    const Vec3 front = Position(t, arch.incisor), left = Position(t, arch.molarLeft), right = Position(t, arch.molarRight);
    const Vec3 axis{(left[0] + right[0]) / 2 - front[0], (left[1] + right[1]) / 2 - front[1], 0.0f};
    EXPECT_LT(AngleDegrees(axis, {0.0f, 1.0f, 0.0f}), 3.0f) << lower;
  }
}

}  // namespace
}  // namespace quarra
