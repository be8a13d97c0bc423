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

// The mutual rule replaces a sample by the source point nearest its target: ten
// sources on a line all find the one target point, whose nearest source is the one at
// x = 4. With the rule every pair starts there; without it each keeps its own point.
TEST(IcpRegistration, MutualCheckReplacesTheSampleByTheTargetsNearestSource) {
  PtCloud source(Spacing(0.05f)), target(Spacing(0.05f));
  std::vector<Point> line;
  for (int i = 0; i < 10; ++i) line.emplace_back(static_cast<float>(i), 0, 0, 0, 0, 1);
  testing::FillCloud(source, line);
  testing::FillCloud(target, {Point(4.2f, 0, 0.3f, 0, 0, 1)});
  for (bool mutual : {false, true}) {
    SCOPED_TRACE(mutual);
    IcpRegistration icp;
    std::vector<IcpCorrespondence> out;
    icp.CollectCorrespondences(source, target, Matrix4x4(), 100, out, mutual);
    ASSERT_GE(out.size(), 5u);
    std::set<float> starts;
    for (const IcpCorrespondence& c : out) {
      ASSERT_NE(c.target, nullptr);
      EXPECT_FLOAT_EQ(c.target->x, 4.2f);
      starts.insert(c.source->x);
      EXPECT_FLOAT_EQ(c.position[0], c.source->x);
      EXPECT_NEAR(c.residual, 0.09f, 1e-6f);
    }
    if (mutual) {
      EXPECT_EQ(starts, std::set<float>{4.0f});
    } else {
      EXPECT_EQ(starts.size(), out.size());
    }
  }
}

// A strip curved across its width (z = 0.04 y^2) against itself moved by (0, 0.2, 0.1):
// the exact answer is a pure shift, but the shift across the strip is nearly free. Its
// eigenvalue, with the turn about x it mixes with, is 0.26 % of the largest (computed
// in double precision from the same correspondences), so one step leaves most of it:
// t = (0, 0.0113, 0.1000) and a turn of 0.0151 about x. With no cut the step would move
// the full 0.2; with a cut of 10 % neither the 0.0113 nor the turn.
TEST(IcpRegistration, StepLeavesDirectionsBelowOnePercentOfTheLargestEigenvalue) {
  IcpRegistration icp;
  std::vector<Point> targets;
  targets.reserve(21 * 9);
  for (int i = 0; i < 21; ++i)
    for (int j = 0; j < 9; ++j) {
      const float x = -5.0f + 0.5f * i, y = -1.0f + 0.25f * j, c = 0.04f;
      const float l = std::sqrt(1.0f + 4 * c * c * y * y);
      targets.emplace_back(x, y + 0.2f, c * y * y + 0.1f, 0, -2 * c * y / l, 1 / l);
      IcpCorrespondence k;
      k.position[0] = x;
      k.position[1] = y;
      k.position[2] = c * y * y;
      k.weight = 1.0f;
      icp.correspondences.push_back(k);
    }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    icp.correspondences[i].target = &targets[i];
    icp.correspondences[i].targetNormal = &targets[i].nx;
  }
  icp.Step();
  const Matrix4x4& t = icp.transform;
  EXPECT_NEAR(t[3], 0.0f, 1e-4f);
  EXPECT_NEAR(t[7], 0.0113f, 1e-3f);
  EXPECT_NEAR(t[11], 0.1f, 1e-3f);
  EXPECT_NEAR(t[6], 0.0151f, 1e-3f);   // the turn about x: element (1, 2)
  EXPECT_NEAR(t[1], 0.0f, 1e-4f);      // none about z
}

// The frame sees a third of the view (the strip x < -3 of the field): started a few
// degrees and tenths off, the registration lands on the motion. The view is resampled
// (jitter 0.03), so the answer is not exact: largest element error measured 2.5e-3
// (mutual) and 1.1e-3 (not); the bound is three times that.
TEST(IcpRegistration, FrameSeeingAThirdOfTheViewLandsOnTheMotion) {
  const Matrix4x4 truth = testing::Motion(12.0f, {0.3f, -1, 0.4f}, {0.8f, -0.4f, 0.5f});
  std::vector<Point> third;
  for (const Point& p : testing::BumpyField(9.0f, 0.1f))
    if (p.x < -3.0f) third.push_back(p);
  PtCloud source(Spacing(0.3f)), target(Spacing(0.3f));
  testing::FillCloud(source, third);
  testing::FillCloud(target, testing::Moved(testing::BumpyField(9.0f, 0.1f, 0.03f), truth));
  for (bool mutual : {true, false}) {
    SCOPED_TRACE(mutual);
    IcpRegistration icp;
    IcpResult result;
    Matrix4x4 start = testing::Motion(3.0f, {1, 0.5f, 0}, {0.2f, 0.3f, -0.2f});
    start.Multiply(truth);
    result.pose = start;
    ASSERT_TRUE(icp.Register(source, target, result, false, mutual));
    float worst = 0.0f;
    for (int i = 0; i < 12; ++i) worst = std::max(worst, std::fabs(result.pose[i] - truth[i]));
    EXPECT_LT(worst, 7.5e-3f);
    EXPECT_GT(result.inlierRatio, 0.9f);
  }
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
