#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/graph/AllViewsOptimize.h"

namespace quarra {
namespace {

Matrix4x4 Move(float x, float y, float z, float degrees = 0.0f, float ax = 0.0f, float ay = 0.0f, float az = 1.0f) {
  Matrix4x4 m;
  m.Translate(x, y, z);
  if (degrees != 0.0f) m.Rotate(degrees, ax, ay, az);
  return m;
}
// The record of v for n when the views sit at tv and tn: v's coordinates into n's.
ViewRegistration Record(const Matrix4x4& tv, const Matrix4x4& tn, float rms = 0.01f) {
  return {Product(Inverse(tn), tv), rms, 500};
}
float Distance(const Matrix4x4& a, const Matrix4x4& b) {
  return std::sqrt((a[3] - b[3]) * (a[3] - b[3]) + (a[7] - b[7]) * (a[7] - b[7]) + (a[11] - b[11]) * (a[11] - b[11]));
}

struct Fixture {
  GroupedViewsParameters parameters;
  AllViewsOptimize optimize{&parameters};
  ViewMatchGraph graph;
  ViewPoseMap poses;
  ViewTable views;
  void AddView(std::int32_t v, const Matrix4x4& pose, bool locked = false) {
    poses[v] = pose;
    views[v] = ViewEntry{locked, 10, pose};
  }
};

TEST(AllViewsOptimize, AnnealingBoundAndAllLocked) {
  Fixture f;
  EXPECT_FLOAT_EQ(f.optimize.AnnealingBound(800), 1.0f);
  EXPECT_NEAR(f.optimize.AnnealingBound(0), 1e-5f, 1e-10f);
  EXPECT_NEAR(f.optimize.AnnealingBound(400), std::sqrt(1e-5f), 1e-6f);
  EXPECT_EQ(f.optimize.AnnealingBound(-1), 0.0f);
  EXPECT_EQ(f.optimize.AnnealingBound(801), 1.0f);

  f.AddView(0, Move(0, 0, 0), true);
  f.AddView(1, Move(1, 0, 0), true);
  f.graph.SetEdge(0, 1, Record(Move(0.5f, 0, 0), Move(1, 0, 0)));
  const ViewPoseMap before = f.poses;
  f.optimize.Optimize(f.poses, f.views, f.graph, false);
  EXPECT_EQ(f.poses, before);
}

TEST(AllViewsOptimize, TwoViewsMoveTowardsEachOtherInTheSameIteration) {
  Fixture f;
  f.optimize.iterationCount = 0;  // one iteration
  f.AddView(0, Move(0, 0, 0));
  f.AddView(1, Move(1, 0, 0));
  // The registration says view 1 sits 1.2 from view 0.
  f.graph.SetEdge(0, 1, Record(Move(0, 0, 0), Move(1.2f, 0, 0)));
  f.optimize.Optimize(f.poses, f.views, f.graph, true);
  // Each takes the pose its neighbour implied before the iteration.
  EXPECT_NEAR(f.poses[0][3], 1.0f - 1.2f, 1e-5f);
  EXPECT_NEAR(f.poses[1][3], 0.0f + 1.2f, 1e-5f);
}

TEST(AllViewsOptimize, ARegistrationWithoutErrorWeighsNothingEarlyOn) {
  Fixture f;
  f.AddView(0, Move(0, 0, 0), true);
  f.AddView(1, Move(1, 0, 0));
  f.graph.SetEdge(1, 0, Record(Move(1.1f, 0, 0), Move(0, 0, 0), 0.0f));
  Matrix4x4 result;
  // G = 0 for rmsError 0, I and J only below 500 and 200: nothing to average at c = 600.
  EXPECT_FALSE(f.optimize.OptimizeView(f.graph, f.poses, f.views, 1, 600, 1, result));
  EXPECT_EQ(result, f.poses[1]);
  EXPECT_TRUE(f.optimize.OptimizeView(f.graph, f.poses, f.views, 1, 400, 1, result));
  EXPECT_NEAR(result[3], 1.1f, 1e-5f);
}

TEST(AllViewsOptimize, TheBestCandidateStaysWhateverTheThreshold) {
  Fixture f;
  f.AddView(0, Move(0, 0, 0), true);
  f.AddView(2, Move(0, 5, 0), true);
  f.AddView(1, Move(0, 0, 0));
  // Both candidates score far above the final bound: 10 and 20 away (scores 2 and 4).
  f.graph.SetEdge(1, 0, Record(Move(10, 0, 0), Move(0, 0, 0)));
  f.graph.SetEdge(1, 2, Record(Move(20, 0, 0), Move(0, 5, 0)));
  Matrix4x4 result;
  ASSERT_TRUE(f.optimize.OptimizeView(f.graph, f.poses, f.views, 1, 0, 2, result));
  EXPECT_NEAR(result[3], 10.0f, 1e-4f);  // only the best one was kept
  // In the first iteration the bound is 1: still both beyond it, still the best alone.
  ASSERT_TRUE(f.optimize.OptimizeView(f.graph, f.poses, f.views, 1, 800, 2, result));
  EXPECT_NEAR(result[3], 10.0f, 1e-4f);
}

TEST(AllViewsOptimize, AnIsolatedViewFailsEveryIterationAndKeepsItsPose) {
  Fixture f;
  f.optimize.iterationCount = 5;
  f.AddView(3, Move(2, 3, 4));
  testing::LogCapture log;
  f.optimize.Optimize(f.poses, f.views, f.graph, false);
  EXPECT_EQ(log.Count("AllViewsOptimize: failed to optimize view id: 3"), 6);
  EXPECT_EQ(f.poses[3], Move(2, 3, 4));
  // A listed view without a pose entry gets none.
  f.views[8] = ViewEntry{};
  f.optimize.Optimize(f.poses, f.views, f.graph, false);
  EXPECT_EQ(f.poses.count(8), 0u);
}

// Views (twenty by default) on a circle with noisy pairwise registrations (0.05, 0.2°) and drifting
// start poses; the first view is locked at its true place.
struct Loop : Fixture {
  std::vector<Matrix4x4> truth;
  explicit Loop(int n = 20) {
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int v = 0; v < n; ++v) {
      const float a = 2.0f * 3.14159265f * v / n;
      truth.push_back(Move(20.0f * std::cos(a), 20.0f * std::sin(a), 0.0f, 360.0f * v / n));
    }
    for (int v = 0; v < n; ++v) {
      Matrix4x4 start = truth[v];
      start.PreMultiply(Move(0.1f * v, -0.05f * v, 0.03f * v, 0.2f * v, 1, 0, 0));
      AddView(v, v == 0 ? truth[0] : start, v == 0);
      views[v].frameCount = 5;
    }
    for (int v = 0; v < n; ++v)
      for (int d : {1, 2}) {
        const int w = (v + d) % n;
        ViewRegistration r = Record(truth[v], truth[w]);
        r.pose.PreMultiply(Move(0.05f * noise(random), 0.05f * noise(random), 0.05f * noise(random),
                                0.2f * noise(random), 0, 0, 1));
        graph.SetEdge(v, w, r);
      }
  }
  float MeanError() const {
    float sum = 0;
    for (std::size_t v = 0; v < truth.size(); ++v) sum += Distance(poses.at(static_cast<int>(v)), truth[v]);
    return sum / truth.size();
  }
};

TEST(AllViewsOptimize, ALoopWithNoisyEdgesEndsCloserToTheTruth) {
  Loop loop;
  const float before = loop.MeanError();
  loop.optimize.minThreshold = 0.3f;
  loop.optimize.Optimize(loop.poses, loop.views, loop.graph, false);
  const float after = loop.MeanError();
  // Measured: 1.14 -> 0.088.
  EXPECT_LT(after, 0.2f * before) << before << " -> " << after;
}

TEST(AllViewsOptimize, SerialAndParallelAgreeExactly) {
  // Enough views for a team of threads.
  Loop a(1100), b(1100);
  a.optimize.iterationCount = b.optimize.iterationCount = 3;
  a.optimize.Optimize(a.poses, a.views, a.graph, true);
  b.optimize.Optimize(b.poses, b.views, b.graph, false);
  EXPECT_EQ(a.poses, b.poses);
}

}  // namespace
}  // namespace quarra
