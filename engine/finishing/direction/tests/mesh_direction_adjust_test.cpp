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

// --- the catalog's views through the view seam --------------------------------

Matrix4x4 Pose(float degrees, Vec3 axis, Vec3 shift) {
  Matrix4x4 m;
  m.Rotate(degrees, axis[0], axis[1], axis[2]);
  m[3] = shift[0], m[7] = shift[1], m[11] = shift[2];
  return m;
}

TEST(MeshDirectionAdjust, InitializeFromViewsTakesARayPerRecordOfGroupsWithPoints) {
  testing::PlainArchViews views;
  const Matrix4x4 g2 = Pose(30.0f, {1, 0, 0}, {1, 2, 3}), g7 = Pose(-50.0f, {0, 1, 1}, {-4, 0, 6});
  const Matrix4x4 a = Pose(20.0f, {0, 1, 0}, {0, 0, 9}), b = Pose(70.0f, {1, 1, 0}, {5, -1, 0});
  const Matrix4x4 c = Pose(10.0f, {0, 0, 1}, {0, 3, 0});
  views.groups[2] = {g2, 3, 0.05f};
  views.groups[5] = {Matrix4x4(), 0, 0.05f};  // no points: its records are not taken
  views.groups[7] = {g7, 2, 0.2f};
  views.points[2] = {Point(0, 0, 0), Point(0.01f, 0, 0), Point(3, 0, 0)};
  views.points[7] = {Point(1, 1, 1), Point(2, 2, 2)};
  // Group 8 (no records, placed at the identity): its 1st and 12th points are taken and
  // fall into one cell of 0.5, not of 0.05.
  views.groups[8] = {Matrix4x4(), 12, 0.05f};
  views.points[8] = std::vector<Point>(12, Point(7, 7, 7));
  views.points[8][0] = Point(0.1f, 0.1f, 0.1f);
  views.points[8][11] = Point(0.3f, 0.1f, 0.1f);
  views.registration[2] = {{10, a}, {11, b}};
  views.registration[5] = {{20, a}};
  views.registration[6] = {{30, a}};  // no such group
  views.registration[7] = {{10, c}};  // replaces the earlier record of view 10
  auto product = [](Matrix4x4 x, const Matrix4x4& y) {
    x.Multiply(y);
    return x;
  };
  const std::map<std::int32_t, Matrix4x4> expected{{10, product(g7, c)}, {11, product(g2, b)}};
  const std::pair<int, float> signs[] = {{0, -1.0f}, {1, 1.0f}, {2, 0.0f}, {3, -1.0f}, {4, 1.0f}};
  for (const auto& [type, sign] : signs) {
    MeshDirectionAdjust m;
    ASSERT_TRUE(m.Initialize(type, &views)) << type;
    ASSERT_EQ(m.ViewRays().size(), 2u) << type;
    for (const auto& [id, pose] : expected) {
      const ViewRay& ray = m.ViewRays().at(id);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ray.position[k], pose[4 * k + 3], 1e-5f) << type << " " << id;
        EXPECT_NEAR(ray.direction[k], sign * pose[4 * k + 2], 1e-6f) << type << " " << id;
      }
    }
    // Thinned with the step (one of groups 2 and 7 each), merged in a cloud of ten times
    // the first group's cell.
    EXPECT_EQ(views.lastSkip, 10u);
    EXPECT_FLOAT_EQ(views.lastCellSize, 0.5f);
    EXPECT_EQ(m.ArchPoints().size(), 3u) << type;
  }
  MeshDirectionAdjust m;
  m.sampleStep = 0;  // a cell size of 0 is refused
  EXPECT_FALSE(m.Initialize(1, &views));
  EXPECT_FALSE(MeshDirectionAdjust().Initialize(1, nullptr));
}

TEST(MeshDirectionAdjust, ViewsWithoutUsableRecordsGiveTheIdentityAndOneWarning) {
  testing::LogCapture log;
  testing::PlainArchViews views;
  views.groups[1] = {Pose(10.0f, {1, 0, 0}, {1, 1, 1}), 0, 0.05f};
  views.registration[1] = {{4, Matrix4x4()}};
  views.registration[3] = {{5, Matrix4x4()}};
  MeshDirectionAdjust m;
  Matrix4x4 t = Pose(5.0f, {0, 0, 1}, {1, 0, 0});
  float score = 3.0f;
  EXPECT_TRUE(m.Compute(0, &views, t, score));
  EXPECT_EQ(t, Matrix4x4());
  EXPECT_EQ(score, 0.0f);
  EXPECT_TRUE(m.ViewRays().empty());
  EXPECT_EQ(views.lastSkip, 0u) << "no points are gathered";
  EXPECT_EQ(log.Count("MeshDirectionAdjust: empty input in catalog 0."), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
  t = Pose(5.0f, {0, 0, 1}, {1, 0, 0});
  EXPECT_FALSE(m.Compute(0, nullptr, t, score));
  EXPECT_EQ(t, Matrix4x4());
}

// --- a whole computation on a synthetic arch ----------------------------------

// The teeth along -z (upper) or +z (lower), the tips (5 % of the points' heights from
// their side) at z = 0, the points centred on the z axis, the arch opening towards +y.
void ExpectStandardPose(const testing::Arch& arch, const std::vector<Point>& points, bool lower,
                        const Matrix4x4& t, float score, float headingDegrees = 3.0f);

TEST(MeshDirectionAdjust, PutsASyntheticArchIntoTheStandardPose) {
  for (bool lower : {false, true}) {
    const testing::Arch arch = testing::MakeArch(lower, 25.0f, 37.0f, 20000);
    MeshDirectionAdjust m;
    Matrix4x4 t;
    float score = 0.0f;
    ASSERT_TRUE(m.Compute(lower ? 0 : 1, arch.rays, arch.points, t, score)) << lower;
    ExpectStandardPose(arch, arch.points, lower, t, score);
    // The same arch held by a catalog's view groups, thinned on the way in.
    const testing::Arch dense = testing::MakeArch(lower, 25.0f, 37.0f, 200000);
    const testing::PlainArchViews views(testing::SplitIntoGroups(dense));
    ASSERT_TRUE(m.Compute(lower ? 3 : 4, &views, t, score)) << lower;
    ASSERT_EQ(m.ViewRays().size(), arch.rays.size());
    for (const auto& [id, ray] : arch.rays)
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m.ViewRays().at(100 + id).position[k], ray.position[k], 1e-4f) << lower << " " << id;
        EXPECT_NEAR(m.ViewRays().at(100 + id).direction[k], ray.direction[k], 1e-5f) << lower << " " << id;
      }
    EXPECT_LT(m.ArchPoints().size(), dense.points.size() / 10) << lower;
    // Merged into coarse cells the footprint is a little rougher: the heading is
    // found within about 4.5 degrees.
    ExpectStandardPose(arch, m.ArchPoints(), lower, t, score, 10.0f);
  }
}

void ExpectStandardPose(const testing::Arch& arch, const std::vector<Point>& points, bool lower,
                        const Matrix4x4& t, float score, float headingDegrees) {
  {
    EXPECT_GT(score, 0.0f);
    // Upper arches end with the teeth towards -z, lower ones towards +z.
    EXPECT_LT(AngleDegrees(Direction(t, arch.teeth), {0.0f, 0.0f, lower ? 1.0f : -1.0f}), 1.0f) << lower;
    // The tooth tips (5 % of the heights from their side) sit at z = 0.
    std::vector<float> heights;
    for (const Point& p : points) heights.push_back(Position(t, {p.x, p.y, p.z})[2]);
    std::sort(heights.begin(), heights.end());
    if (lower) std::reverse(heights.begin(), heights.end());
    EXPECT_NEAR(heights[heights.size() / 20], 0.0f, 1e-3) << lower;
    // The footprint is centred on the z axis.
    double sx = 0, sy = 0;
    for (const Point& p : points) {
      const Vec3 q = Position(t, {p.x, p.y, p.z});
      sx += q[0];
      sy += q[1];
    }
    EXPECT_NEAR(sx / points.size(), 0.0, 0.05);
    EXPECT_NEAR(sy / points.size(), 0.0, 0.05);
    // The arch opens towards +y: from the front teeth towards the molars.
    const Vec3 front = Position(t, arch.incisor), left = Position(t, arch.molarLeft), right = Position(t, arch.molarRight);
    const Vec3 axis{(left[0] + right[0]) / 2 - front[0], (left[1] + right[1]) / 2 - front[1], 0.0f};
    EXPECT_LT(AngleDegrees(axis, {0.0f, 1.0f, 0.0f}), headingDegrees) << lower;
  }
}

}  // namespace
}  // namespace quarra
