#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/registration/icp/IcpRegistration.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace quarra {
namespace {

PtCloudParameters Spacing(float s) {
  PtCloudParameters p;
  p.pointSpacing = s;
  return p;
}

// A square of n x n points at height z; `noise` spreads the heights so that the
// residuals are distinct (equal residuals count once).
std::vector<Point> Plane(float z, int n, float pitch, float noise = 0.0f) {
  std::vector<Point> out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      out.emplace_back(i * pitch, j * pitch, z + noise * std::sin(12.9898f * i + 78.233f * j), 0, 0, 1);
  return out;
}

TEST(IcpRegistration, EmptyCloudsFailAndLeaveTheResult) {
  PtCloud empty(Spacing(0.3f)), field(Spacing(0.3f));
  testing::FillCloud(field, testing::BumpyField(3.0f, 0.2f));
  IcpResult result;
  result.pose = testing::Motion(5.0f, {0, 0, 1}, {1, 2, 3});
  result.inlierRatio = 0.25f;
  result.meanSquaredError = 9.0f;
  const IcpResult before = result;
  struct Case {
    PtCloud* source;
    PtCloud* target;
  };
  for (const Case c : {Case{&field, &empty}, Case{&empty, &field}}) {
    IcpRegistration icp;
    EXPECT_FALSE(icp.Register(*c.source, *c.target, result, false, true));
    EXPECT_EQ(result.pose, before.pose);
    EXPECT_EQ(result.inlierRatio, before.inlierRatio);
    EXPECT_EQ(result.meanSquaredError, before.meanSquaredError);
    std::vector<IcpCorrespondence> out(3);
    icp.CollectCorrespondences(*c.source, *c.target, Matrix4x4(), 500, out, true);
    EXPECT_TRUE(out.empty());
    // The pose-only form: range imaging keeps its identity start.
    Matrix4x4 pose;
    float ratio = -1.0f;
    IcpRegistration other;
    EXPECT_FALSE(RegisterPointClouds(other, *c.source, *c.target, pose, true, true, &ratio, nullptr));
    EXPECT_EQ(pose, Matrix4x4());
    EXPECT_EQ(ratio, -1.0f);
  }
}

// Each table entry is drawn at most once a pass.
TEST(IcpRegistration, SmallSourceGivesAtMostOneSamplePerPoint) {
  PtCloud source(Spacing(0.05f)), target(Spacing(0.05f));
  std::vector<Point> grid = Plane(0.0f, 6, 1.0f);
  grid.resize(30);
  testing::FillCloud(source, grid);
  testing::FillCloud(target, Plane(0.1f, 10, 0.5f));
  ASSERT_EQ(source.GetPointCount(), 30);
  IcpRegistration icp;
  std::vector<IcpCorrespondence> out;
  icp.CollectCorrespondences(source, target, Matrix4x4(), 500, out, false);
  EXPECT_LE(out.size(), 30u);
  EXPECT_GT(out.size(), 0u);
  std::set<const Point*> distinct;
  for (const IcpCorrespondence& c : out) distinct.insert(c.source);
  EXPECT_EQ(distinct.size(), out.size());
}

// Against one plane only the normal translation and the two tilts are constrained:
// the in-plane shift and the turn about the normal stay as they started.
TEST(IcpRegistration, SinglePlaneMovesOnlyItsConstrainedDirections) {
  PtCloud source(Spacing(0.05f)), target(Spacing(0.05f));
  testing::FillCloud(source, Plane(0.0f, 40, 0.25f));
  testing::FillCloud(target, Plane(0.5f, 60, 0.25f, 0.01f));
  IcpRegistration icp;
  IcpResult result;
  result.pose = testing::Motion(3.0f, {0, 0, 1}, {0.3f, 0.2f, 0.0f});
  const Matrix4x4 start = result.pose;
  ASSERT_TRUE(icp.Register(source, target, result, false, false));
  EXPECT_NEAR(result.pose[11], 0.5f, 3e-3f);
  for (int i : {0, 1, 4, 5, 3, 7}) EXPECT_NEAR(result.pose[i], start[i], 2e-3f) << i;
  EXPECT_NEAR(result.pose[10], 1.0f, 1e-4f);
  EXPECT_LT(result.meanSquaredError, 1e-4f);
  EXPECT_GT(result.inlierRatio, 0.9f);

}

// A stage with the test stops once a step gains less than 1 % of the error (here a
// step that cannot move: samples all at one place); without the test it runs all its
// passes.
TEST(IcpRegistration, CheckedStageStopsWhenTheStepGainsNothing) {
  PtCloud source(Spacing(0.0001f)), target(Spacing(0.05f));
  for (float d : {0.0f, 0.0003f, 0.0006f}) source.Insert(Point(1.0f + d, 1.0f, 0.0f, 0, 0, 1));
  testing::FillCloud(target, Plane(0.5f, 10, 0.25f));
  SamplingTable table;
  BuildSamplingTable(source, table);
  for (bool check : {true, false}) {
    IcpRegistration icp;
    icp.minValidFraction = 0.0f;
    internal::SamplerCdf sampler(table);
    float f = 1.0f;
    EXPECT_TRUE(icp.RunStage(400, 3, check, sampler, source, target, f, false));
    EXPECT_EQ(icp.PassSampleCounts().size(), check ? 1u : 3u);
    EXPECT_NEAR(icp.MeanSquaredError(), 0.25f, 1e-6f);
  }
}

bool Only(const std::vector<std::int32_t>& v, std::size_t from, std::size_t to, std::int32_t value) {
  return std::all_of(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to),
                     [value](std::int32_t x) { return x == value; });
}

// Eight passes of 100, then up to four of 200 (none when fast) and two of 400 with the
// convergence test, and one of 800 unless fast. From the answer the tests stop early.
TEST(IcpRegistration, StagesRunTheirPassCounts) {
  const Matrix4x4 truth = testing::Motion(6.0f, {1, 1, 0}, {0.4f, -0.2f, 0.3f});
  PtCloud source(Spacing(0.3f)), target(Spacing(0.3f));
  testing::FillCloud(source, testing::BumpyField(8.0f, 0.1f));
  testing::FillCloud(target, testing::Moved(testing::BumpyField(8.0f, 0.1f, 0.04f), truth));
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    IcpRegistration icp;
    IcpResult result;
    result.pose = testing::Motion(7.0f, {1, 1, 0.2f}, {0.6f, -0.1f, 0.2f});
    ASSERT_TRUE(icp.Register(source, target, result, fast, true));
    const auto& passes = icp.PassSampleCounts();
    const auto count = [&passes](int n) { return std::count(passes.begin(), passes.end(), n); };
    ASSERT_GE(passes.size(), 9u);
    EXPECT_TRUE(Only(passes, 0, 8, 100));
    EXPECT_LE(count(200), 4);
    EXPECT_GE(count(400), 1);
    EXPECT_LE(count(400), 2);
    EXPECT_EQ(count(800), fast ? 0 : 1);
    if (!fast) {
      EXPECT_GE(count(200), 1);
      EXPECT_EQ(passes.back(), 800);
    }
    EXPECT_LT(testing::AngleBetween(result.pose, truth), 0.2f);
  }
}

// Small distinct residuals and one of exactly 0.25 under a floor of 0.25: the pass
// keeps the pairing at the threshold, the cull removes its point.
TEST(IcpRegistration, ThresholdKeepsInPassesAndRemovesInCulling) {
  std::vector<Point> s, t;
  for (int i = 0; i < 12; ++i) {
    const float x = 2.0f * i;
    s.emplace_back(x, 0, 0, 0, 0, 1);
    const float dz = i == 5 ? 0.5f : 0.01f * i;
    t.emplace_back(x, 0, dz, 0, 0, 1);
  }
  PtCloud source(Spacing(0.05f)), target(Spacing(0.05f));
  testing::FillCloud(source, s);
  testing::FillCloud(target, t);
  IcpRegistration icp;
  icp.minResidualThreshold = 0.25f;
  std::vector<IcpCorrespondence> out;
  icp.CollectCorrespondences(source, target, Matrix4x4(), 100, out, true);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const IcpCorrespondence& c) { return c.residual == 0.25f; }));
  icp.CullOutliers(source, target, Matrix4x4());
  EXPECT_EQ(source.GetPointCount(), 11);
  for (Point* p : source.GetPoints()) EXPECT_NE(p->x, 10.0f);
}

// No valid pairing: the pass empties its list and doubles the oversampling, at most 3.
TEST(IcpRegistration, PassWithoutPartnersDoublesOversampling) {
  PtCloud source(Spacing(0.05f)), target(Spacing(0.05f));
  testing::FillCloud(source, Plane(0.0f, 20, 0.5f));
  testing::FillCloud(target, Plane(50.0f, 20, 0.5f));
  IcpRegistration icp;
  icp.maxCorrespondenceDistance = 1.0f;
  SamplingTable table;
  BuildSamplingTable(source, table);
  internal::SamplerCdf sampler(table);
  float f = 1.0f;
  EXPECT_EQ(icp.FindCorrespondences(sampler, source, target, 100, f, false), 0);
  EXPECT_TRUE(icp.correspondences.empty());
  EXPECT_EQ(f, 2.0f);
  icp.FindCorrespondences(sampler, source, target, 100, f, false);
  EXPECT_EQ(f, 3.0f);
  IcpResult result;
  EXPECT_FALSE(icp.Register(source, target, result, true, false));
}

}  // namespace
}  // namespace quarra
