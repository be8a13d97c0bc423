#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/features/FeatureMatching.h"
#include "engine/registration/icp/IcpRegistration.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace quarra {
namespace {

using testing::AngleBetween;
using testing::Motion;
using testing::TranslationBetween;

struct MotionCase {
  float degrees;
  std::array<float, 3> axis;
  std::array<float, 3> translation;
};

const MotionCase kMotions[] = {
    {0.0f, {0, 0, 1}, {0, 0, 0}},
    {8.0f, {1, 2, 0.5f}, {0.5f, -0.3f, 0.2f}},
    {17.0f, {-0.3f, 0.4f, 1}, {1.5f, 1.0f, -0.5f}},
    {30.0f, {0.7f, -0.2f, 0.6f}, {-2.0f, 1.5f, 1.0f}},
};

class SurfaceMotion : public ::testing::TestWithParam<int> {};

// A frame (source) against a view (target) of the same surface moved by a known
// motion: matching finds the motion coarsely, ICP refines it.
void CheckRecovery(const std::vector<Point>& surface, const std::vector<Point>& moved, const Matrix4x4& truth,
                   int grade) {
  const FeatureCloudParameters params = testing::GradeParameters(grade);
  FeatureCloud frame(params), view(params);
  testing::FillFeatureCloud(frame, surface);
  testing::FillFeatureCloud(view, moved);
  Matrix4x4 coarse;
  float score = 0.0f;
  ASSERT_TRUE(frame.Match(view, coarse, score, nullptr, nullptr));
  EXPECT_GE(score, 3.0f);
  // Three features placed to within their cells: a few degrees at most.
  EXPECT_LT(AngleBetween(coarse, truth), 4.0f);
  EXPECT_LT(TranslationBetween(coarse, truth), 0.4f);

  PtCloudParameters spacing;
  spacing.pointSpacing = params.pointSpacing;
  PtCloud source(spacing), target(spacing);
  testing::FillCloud(source, surface);
  testing::FillCloud(target, moved);
  IcpRegistration icp;
  IcpResult result;
  result.pose = coarse;
  ASSERT_TRUE(icp.Register(source, target, result, false, false));
  // Largest element error measured 1.1e-4 to 4.3e-4 over the eight cases.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(result.pose[i], truth[i], 1.5e-3f) << i;
  EXPECT_GT(result.inlierRatio, 0.5f);
}

TEST_P(SurfaceMotion, BumpyFieldIsRecovered) {
  const MotionCase& c = kMotions[GetParam()];
  const Matrix4x4 truth = Motion(c.degrees, c.axis, c.translation);
  const std::vector<Point> field = testing::BumpyField(9.0f, 0.1f);
  CheckRecovery(field, testing::Moved(testing::BumpyField(9.0f, 0.1f, 0.03f), truth), truth, 0);
}

TEST_P(SurfaceMotion, MeshSamplesAreRecovered) {
  const MotionCase& c = kMotions[GetParam()];
  const Matrix4x4 truth = Motion(c.degrees, c.axis, c.translation);
  const Mesh shell = testing::LumpyShell(60, 90);
  CheckRecovery(testing::SampleMesh(shell, 60000, 1), testing::Moved(testing::SampleMesh(shell, 60000, 2), truth),
                truth, 2);
}

INSTANTIATE_TEST_SUITE_P(Motions, SurfaceMotion, ::testing::Range(0, 4));

// Features with hand-set descriptors: feature i of the source pairs with feature i of
// the target, whose position is `place(i)`.
struct PairedClouds {
  explicit PairedClouds(FeatureCloudParameters p) : parameters(p), source(p), target(p) {}
  FeatureCloudParameters parameters;
  FeatureCloud source, target;

  static std::vector<float> Descriptor(int i) {
    std::vector<float> v(kFpfhBins, 0.0f);
    v[static_cast<std::size_t>(i % kFpfhBins)] = 1.0f;
    v[static_cast<std::size_t>((i / kFpfhBins + 7 * i) % kFpfhBins)] += 0.5f;
    return v;
  }
  void Add(int i, const Point& s, const Point& t) {
    const float sums[3] = {1, 1, 1};
    const std::vector<float> d = Descriptor(i);
    source.Insert(s)->setHistogram(d.data(), sums);
    target.Insert(t)->setHistogram(d.data(), sums);
  }
  void Index() {
    source.BuildIndex();
    target.BuildIndex();
  }
};

Point Up(float x, float y, float z) { return Point(x, y, z, 0, 0, 1); }

// Positions of `count` well-spread source features on a grid of pitch 3.
Point GridPoint(int i) { return Up(3.0f * (i % 5), 3.0f * ((i / 5) % 5), 3.0f * (i / 25) + 0.1f * (i % 3)); }

TEST(FeatureMatching, AvailabilityAndTooFewPairs) {
  const FeatureCloudParameters params = testing::GradeParameters(0);
  Matrix4x4 sentinel;
  sentinel[3] = 42.0f;
  float box0[3] = {7, 7, 7}, box1[3] = {7, 7, 7};
  {
    testing::LogCapture log;
    PairedClouds c(params);
    for (int i = 0; i < 5; ++i) c.Add(i, GridPoint(i), GridPoint(i));
    c.target.BuildIndex();
    Matrix4x4 m = sentinel;
    float score = -1.0f;
    EXPECT_FALSE(c.source.Match(c.target, m, score, box0, box1));
    EXPECT_EQ(log.Count("FATAL ERROR : No feature is available"), 1);
    // Target without index: silent failure.
    log.Clear();
    c.source.BuildIndex();
    FeatureCloud unindexed(params);
    unindexed.Insert(Up(0, 0, 0));
    EXPECT_FALSE(c.source.Match(unindexed, m, score, box0, box1));
    EXPECT_EQ(log.Lines().size(), 0u);
    EXPECT_EQ(m, sentinel);
    EXPECT_EQ(score, -1.0f);
  }
  {
    PairedClouds c(params);
    for (int i = 0; i < 2; ++i) c.Add(i, GridPoint(i), GridPoint(i));
    c.Index();
    Matrix4x4 m = sentinel;
    float score = -1.0f;
    EXPECT_FALSE(c.source.Match(c.target, m, score, box0, box1));
    EXPECT_EQ(m, sentinel);
    EXPECT_EQ(score, -1.0f);
    EXPECT_EQ(box0[0], 7.0f);
    EXPECT_EQ(box1[2], 7.0f);
  }
}

// Three pairs exactly placed: score 3 is enough. A fourth pair within reach whose
// target normal is 60 degrees off does not count. Features closer than 2 never form
// a candidate. The box spans the paired source features.
TEST(FeatureMatching, ScoresCountDistanceNormalAndSpacing) {
  const FeatureCloudParameters params = testing::GradeParameters(0);
  {
    PairedClouds c(params);
    c.Add(0, Up(0, 0, 0), Up(0, 0, 0));
    c.Add(1, Up(1500, 0, 0), Up(1500, 0, 0));
    c.Add(2, Up(0, 4, 0), Up(0, 4, 0));
    const float tilt = 1.0471976f;  // 60 degrees
    c.Add(3, Up(4, 4, 1), Point(4, 4, 1, std::sin(tilt), 0, std::cos(tilt)));
    c.Index();
    Matrix4x4 m;
    float score = 0.0f, lo[3], hi[3];
    ASSERT_TRUE(c.source.Match(c.target, m, score, lo, hi));
    EXPECT_EQ(score, 3.0f);
    EXPECT_EQ(hi[0], 1500.0f);
    EXPECT_EQ(hi[1], 4.0f);
    EXPECT_EQ(lo[0], 0.0f);
    EXPECT_EQ(hi[2], 1.0f);
  }
  {
    PairedClouds c(params);
    c.Add(0, Up(0, 0, 0), Up(0, 0, 0));
    c.Add(1, Up(1.5f, 0, 0), Up(1.5f, 0, 0));
    c.Add(2, Up(0, 1.5f, 0), Up(0, 1.5f, 0));
    c.Index();
    Matrix4x4 m;
    m[3] = 5.0f;
    float score = 0.0f;
    EXPECT_FALSE(c.source.Match(c.target, m, score, nullptr, nullptr));
    EXPECT_EQ(score, 0.0f);
    EXPECT_EQ(m[3], 5.0f);
  }
}

TEST(FeatureMatching, ExhaustiveLimitTable) {
  const std::pair<int, int> table[] = {{1, 15}, {455, 15}, {456, 16}, {560, 16}, {561, 17}, {680, 17},
                                       {681, 18}, {816, 18}, {817, 19}, {969, 19}, {970, 20}, {1140, 20},
                                       {1141, 21}, {100000, 21}};
  for (auto [iterations, limit] : table) EXPECT_EQ(ExhaustiveLimitFor(iterations), limit) << iterations;
  FeatureCloudParameters p = testing::GradeParameters(1);
  EXPECT_EQ(FeatureCloud(p).ExhaustiveLimit(), 18);
}

// Exactly three true pairs among outliers, with a single random draw: up to the limit
// every triple is tried and the three are found; one pair more switches to the draw,
// which misses them.
TEST(FeatureMatching, ExhaustiveUpToTheLimitRandomBeyond) {
  FeatureCloudParameters params = testing::GradeParameters(0);
  params.ransacIterations = 1;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> far(-400.0f, 400.0f);
  for (int pairs : {15, 16}) {
    SCOPED_TRACE(pairs);
    PairedClouds c(params);
    for (int i = 0; i < pairs; ++i) {
      const Point s = GridPoint(i);
      const bool inlier = i == 0 || i == 1 || i == 5;  // not on one line
      c.Add(i, s, inlier ? s : Up(far(rng), far(rng), far(rng)));
    }
    c.Index();
    Matrix4x4 m;
    float score = 0.0f;
    EXPECT_EQ(c.source.Match(c.target, m, score, nullptr, nullptr), pairs == 15);
    if (pairs == 15) {
      EXPECT_EQ(score, 3.0f);
    }
  }
}

Matrix4x4 MatchWithThreads(const FeatureCloud& source, const FeatureCloud& target, int threads, float& score) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  Matrix4x4 m;
  score = 0.0f;
  EXPECT_TRUE(source.Match(target, m, score, nullptr, nullptr));
  omp_set_num_threads(saved);
  return m;
}

// Equal scores are broken by the draw number or by the smallest triple, so the thread
// count never changes the answer.
TEST(FeatureMatching, OneAndEightThreadsAgree) {
  {
    // Random draws: a real surface, many pairs.
    const FeatureCloudParameters params = testing::GradeParameters(0);
    const Matrix4x4 truth = Motion(12.0f, {0.2f, 1, 0.3f}, {1, -1, 0.5f});
    FeatureCloud frame(params), view(params);
    testing::FillFeatureCloud(frame, testing::BumpyField(9.0f, 0.1f));
    testing::FillFeatureCloud(view, testing::Moved(testing::BumpyField(9.0f, 0.1f, 0.03f), truth));
    float s1 = 0, s8 = 0;
    EXPECT_EQ(MatchWithThreads(frame, view, 1, s1), MatchWithThreads(frame, view, 8, s8));
    EXPECT_EQ(s1, s8);
  }
  {
    // Exhaustive: noisy pairs, so tied triples give different transforms.
    const FeatureCloudParameters params = testing::GradeParameters(0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    PairedClouds c(params);
    for (int i = 0; i < 14; ++i) {
      const Point s = GridPoint(i);
      c.Add(i, s, Up(s.x + noise(rng), s.y + noise(rng), s.z + noise(rng)));
    }
    c.Index();
    float s1 = 0, s8 = 0;
    EXPECT_EQ(MatchWithThreads(c.source, c.target, 1, s1), MatchWithThreads(c.source, c.target, 8, s8));
    EXPECT_EQ(s1, 14.0f);
  }
}

}  // namespace
}  // namespace quarra
