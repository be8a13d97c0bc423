// Frame matching: candidate views, recent-view matching, screening, clusters and the
// choice between joining a view and starting one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/MotionScores.h"
#include "engine/registration/views/PMatchImpl.h"
#include "engine/registration/views/StartupTables.h"

namespace quarra {
namespace {

using testing::Motion;

const PtCloudParameters kPoints{0.05f, 5};

// A view whose feature match reports a fixed score and the identity.
class ScoredView : public SingleView {
 public:
  ScoredView() : SingleView(kPoints, testing::GradeParameters(1), CreatePointPool()) {}
  float score = 50.0f;
  bool MatchFeatures(const FeatureCloud&, Matrix4x4& transform, float& s, float*, float*) override {
    transform = Matrix4x4();
    s = score;
    return true;
  }
};

std::unique_ptr<SingleView> ViewWithPoints(int points, const Matrix4x4& pose = Matrix4x4()) {
  auto view = std::make_unique<SingleView>(kPoints, testing::GradeParameters(1), CreatePointPool());
  view->SetPose(pose);
  for (int i = 0; i < points; ++i) view->InsertPoint(Point(0.1f * (i % 100), 0.1f * (i / 100), 0.0f, 0, 0, 1));
  return view;
}

// A view that took `frames` frames.
std::unique_ptr<SingleView> ViewWithFrames(int frames, const Matrix4x4& pose = Matrix4x4()) {
  auto view = ViewWithPoints(0, pose);
  PtCloud one(kPoints);
  one.Insert(Point(0, 0, 0, 0, 0, 1));
  for (int i = 0; i < frames; ++i) view->AddFrame(one, *view->GetPose(), nullptr);
  return view;
}

GroupedViewsParameters Parameters() { return {}; }

TEST(PMatchImpl, ThresholdsFollowTheParameters) {
  GroupedViewsParameters p = Parameters();
  PMatchImpl m(false, p);
  EXPECT_NEAR(m.maxErrorPerInlier, 0.02f / (0.5f * 4500.0f), 1e-12f);
  EXPECT_NEAR(m.mergeErrorPerInlier, m.maxErrorPerInlier * 0.2f * 0.25f, 1e-13f);
  EXPECT_FLOAT_EQ(m.translationWeight, 0.25f);
  EXPECT_NEAR(m.rotationWeight, 1.0 / (1.0 - std::cos(0.57)), 1e-4);
  EXPECT_EQ(m.candidateViewIds, (std::vector<std::int32_t>{-1, -1, -1, -1}));
  p.slot7 = 8.0f;
  m.ApplyParameters(p);
  EXPECT_FLOAT_EQ(m.translationWeight, 0.125f);
}

TEST(PMatchImpl, FewViewsAreAllCandidatesMoreAreDrawn) {
  PMatchImpl m(false, Parameters());
  ViewCloud cloud(0.05f, CreatePointPool());
  ViewMap views;
  for (int i : {2, 5, 9}) views[i] = ViewWithPoints(1);
  m.SelectCandidateViews(views, cloud);
  EXPECT_EQ(m.candidateViewIds, (std::vector<std::int32_t>{2, 5, 9}));
  views[11] = ViewWithPoints(1);
  views[12] = ViewWithPoints(1);
  internal::ReseedViewMatchingRandomEngine(9);
  m.SelectCandidateViews(views, cloud);  // no recent last view: four drawn
  const std::vector<std::int32_t> drawn = m.candidateViewIds;
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
  EXPECT_EQ(std::set<std::int32_t>(drawn.begin(), drawn.end()).size(), 4u);
  internal::ReseedViewMatchingRandomEngine(9);
  m.SelectCandidateViews(views, cloud);
  EXPECT_EQ(m.candidateViewIds, drawn);
}

// A recent last view: the views seen from near the last camera (facing it, with more
// than 4500 points), nearest first, plus one shuffled extra of the rest.
TEST(PMatchImpl, RecentViewGivesViewCloudCandidatesPlusOneExtra) {
  PMatchImpl m(false, Parameters());
  ViewCloud cloud(0.05f, CreatePointPool());
  ViewMap views;
  for (int i = 0; i < 8; ++i) views[i] = ViewWithPoints(i == 1 ? 100 : 4600);
  for (int i = 0; i < 8; ++i) {
    const float nz = i == 2 ? -1.0f : 1.0f;  // view 2 looked the other way
    cloud.Insert(Point(0.5f * i, 0, 0, 0, 0, nz), i);
  }
  m.lastViewId = 0;
  views[0]->Touch();
  m.SelectCandidateViews(views, cloud);
  // Nearest first: 1 is too small, 2 faced away; 0, 3, 4, 5 fill the list and one of
  // the overflow {6, 7} joins it.
  ASSERT_EQ(m.candidateViewIds.size(), 5u);
  EXPECT_EQ(std::vector<std::int32_t>(m.candidateViewIds.begin(), m.candidateViewIds.begin() + 4),
            (std::vector<std::int32_t>{0, 3, 4, 5}));
  EXPECT_TRUE(m.candidateViewIds[4] == 6 || m.candidateViewIds[4] == 7);
}

class TargetTest : public ::testing::Test {
 protected:
  void SetUp() override { IMUHelper::Instance().Reset(); }
  // A match good enough to join a view (error per inlier 2e-7).
  static ViewRegistration Good(const Matrix4x4& pose = Matrix4x4()) { return {pose, 0.001f, 5000}; }
  PMatchImpl m{false, Parameters()};
  ViewMap views;
  ViewMatches matches;
  std::int32_t target = -2;
};

TEST_F(TargetTest, JoinOrStartTable) {
  struct Case {
    const char* name;
    Matrix4x4 pose;
    int frames;
    bool locked;
    float rms;
    std::int32_t target;
    bool createNew;
  };
  const float between = 0.001f * 20;  // error per inlier 4e-6: acceptable, too high to join
  const Case cases[] = {
      {"close and good", Motion(10.0f, {0, 0, 1}, {1, 0, 0}), 1, false, 0.001f, 3, false},
      {"45 degrees to the view", Motion(45.0f, {0, 1, 0}, {0, 0, 0}), 1, false, 0.001f, 3, true},
      {"7 along x", Motion(0.0f, {0, 0, 1}, {7, 0, 0}), 1, false, 0.001f, 3, true},
      {"full view", Matrix4x4(), 10, false, 0.001f, 3, true},
      {"locked view", Matrix4x4(), 1, true, 0.001f, 3, true},
      {"too uncertain to join", Matrix4x4(), 1, false, between, 3, true},
      {"too uncertain to register", Matrix4x4(), 1, false, 0.05f, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    views.clear();
    views[3] = ViewWithFrames(c.frames);
    views[3]->SetPoseLocked(c.locked);
    matches = {{3, {c.pose, c.rms, 5000}}, {4, {Matrix4x4(), 0.0f, 0}}};
    EXPECT_EQ(m.SelectTargetView(1, views, matches, target), c.createNew);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(matches.count(4), 0u);  // failed entries go first
  }
}

// Matches 20 apart (beyond 3 / translationWeight) are two clusters of one: the view
// with more frames scores higher; the other match is reset.
TEST_F(TargetTest, DisagreeingMatchesFormClustersAndTheLoserIsReset) {
  views[1] = ViewWithFrames(1);
  views[2] = ViewWithFrames(5);
  matches = {{1, Good()}, {2, Good(Motion(0.0f, {0, 0, 1}, {20, 0, 0}))}};
  m.SelectTargetView(1, views, matches, target);
  EXPECT_EQ(target, 2);
  EXPECT_EQ(matches.at(1).inlierCount, 0);
  EXPECT_EQ(matches.at(1).pose, Matrix4x4());
  EXPECT_EQ(matches.at(2).inlierCount, 5000);

  // Agreeing matches form one cluster; the smaller error wins, nothing is reset.
  matches = {{1, {Matrix4x4(), 0.002f, 5000}}, {2, {Motion(1.0f, {0, 0, 1}, {0.1f, 0, 0}), 0.001f, 5000}}};
  m.SelectTargetView(2, views, matches, target);
  EXPECT_EQ(target, 2);
  EXPECT_EQ(matches.at(1).inlierCount, 5000);
}

// For four frames after a reset any jump passes; then a jump of twice the
// translation tolerance in one axis fails, a little less passes.
TEST_F(TargetTest, ScreeningStartsAfterFourFrames) {
  views[1] = ViewWithFrames(1);
  for (int f = 0; f < 4; ++f) {
    matches = {{1, Good(Motion(0.0f, {0, 0, 1}, {100, 0, 0}))}};
    m.SelectTargetView(f, views, matches, target);
    ASSERT_EQ(target, 1) << f;
  }
  EXPECT_EQ(m.matchStreak, 4);
  matches = {{1, Good(Motion(0.0f, {0, 0, 1}, {0, 7.9f, 0}))}};
  m.SelectTargetView(5, views, matches, target);
  EXPECT_EQ(target, 1);
  matches = {{1, Good(Motion(0.0f, {0, 0, 1}, {0, 0, 8.0f}))}};
  m.SelectTargetView(6, views, matches, target);
  EXPECT_EQ(target, -1);
  EXPECT_EQ(m.matchStreak, 0);
  matches = {{1, Good(Motion(0.0f, {0, 0, 1}, {0, 0, 8.0f}))}};
  m.SelectTargetView(7, views, matches, target);  // screening off again
  EXPECT_EQ(target, 1);
}

// The scanner's own rotation between the frames screens a registration that turns
// much further; without inertial samples only the error and motion tests apply.
TEST_F(TargetTest, ImuRotationScreensTheMatch) {
  views[1] = ViewWithFrames(1);
  IMUHelper& imu = IMUHelper::Instance();
  for (int f = 0; f < 10; ++f) imu.AddSample(f, {0, 0, 0}, {0, 0, 0.8f}, {0, 0, 0});  // 0.04 rad per frame
  const float degrees = 0.04f * 57.29578f;
  struct Case {
    float rotation;
    std::int32_t target;
  };
  for (const Case& c : {Case{degrees, 1}, Case{-degrees, 1}, Case{30.0f, -1}}) {
    SCOPED_TRACE(c.rotation);
    m.matchStreak = 4;
    matches = {{1, Good(Motion(c.rotation, {0, 0, 1}, {0, 0, 0}))}};
    m.SelectTargetView(9, views, matches, target);
    EXPECT_EQ(target, c.target);
  }
  imu.Reset();
  m.matchStreak = 4;
  matches = {{1, Good(Motion(30.0f, {0, 0, 1}, {0, 0, 0}))}};
  m.SelectTargetView(9, views, matches, target);
  EXPECT_EQ(target, 1);
}

TEST(PMatchImplMatching, EmptiedViewsAndMissingCandidatesAreSkipped) {
  PMatchImpl m(false, Parameters());
  ViewMap views;
  auto emptied = std::make_unique<ScoredView>();
  emptied->InsertPoint(Point(0, 0, 0, 0, 0, 1));
  emptied->RemovePoint(emptied->GetPointCloud()->GetPoints().front());  // features would stay
  views[1] = std::move(emptied);
  m.candidateViewIds = {1, 8, -1};
  PtCloud frame(kPoints);
  testing::FillCloud(frame, testing::BumpyField(2.0f, 0.1f));
  FeatureCloud features(testing::GradeParameters(1));
  ViewMatches matches;
  testing::LogCapture log;
  m.MatchToInternal(views, frame, features, matches);
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(log.Count("GroupedViews: failed to get candidate single view"), 1);
}

// The seven most recently fused views are matched; a feature score of exactly 5 drops
// a view, and the poses leave rigid.
TEST(PMatchImplMatching, RecentViewsDropScoresOfFive) {
  PMatchImpl m(true, Parameters());
  const std::vector<Point> surface = testing::BumpyField(2.0f, 0.1f);
  PtCloud frame(kPoints);
  testing::FillCloud(frame, testing::BumpyField(1.8f, 0.1f, 0.03f));
  ViewMap views;
  for (int i = 0; i < 9; ++i) {
    auto view = std::make_unique<ScoredView>();
    PtCloud points(kPoints);
    testing::FillCloud(points, surface);
    view->AddFrame(points, Matrix4x4(), nullptr);
    view->UpdateFeatureIndex();
    view->score = i == 4 ? 5.0f : 6.0f;
    views[i] = std::move(view);
  }
  views[8]->SetEnabled(false);
  FeatureCloud features(testing::GradeParameters(1));
  ViewMatches matches;
  m.MatchRecentViews(views, frame, features, matches);
  // 8 is disabled; of 0..7 the oldest (0) is not among the seven; 4 scores 5.
  std::vector<std::int32_t> matched;
  for (const auto& [v, r] : matches) matched.push_back(v);
  EXPECT_EQ(matched, (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7}));
  for (const auto& [v, r] : matches) {
    EXPECT_GT(r.inlierCount, 0) << v;
    EXPECT_TRUE(r.pose.IsRigid()) << v;
  }
}

TEST(MotionScores, MotionAndQuaternionDistance) {
  EXPECT_NEAR(MotionScore(Motion(90.0f, {0, 0, 1}, {0, 0, 0}), 2.0f, 0.0f), 2.0f, 1e-5f);
  EXPECT_NEAR(MotionScore(Motion(0.0f, {0, 0, 1}, {1, -3, 2}), 0.0f, 0.5f), 1.5f, 1e-6f);
  const double a[4] = {1, 0, 0, 0}, b[4] = {0.5, 0.5, 0.0, 0.0}, c[4] = {0.95, 0.0, 0.3, 0.0};
  EXPECT_NEAR(QuaternionDistance(a, b, 1.0, 0.1), 0.5, 1e-12);   // w and x tie: w, the first
  EXPECT_NEAR(QuaternionDistance(a, c, 1.0, 0.1), 0.03, 1e-12);  // y is the largest
}

}  // namespace
}  // namespace quarra
