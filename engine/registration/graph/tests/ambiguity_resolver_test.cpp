#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/registration/graph/AmbiguityResolver.h"

namespace quarra {
namespace {

Matrix4x4 At(float x, float y = 0.0f) {
  Matrix4x4 m;
  m.Translate(x, y, 0.0f);
  return m;
}
// Views 0..9 two apart along x; views 5..9 were registered one tooth pitch (8) too far
// in +x, consistently among themselves. Four true registrations across the parts
// disagree with the poses; one false one (4 -> 5) agrees with them.
struct ShiftedPart {
  GroupedViewsParameters parameters;
  AmbiguityResolver resolver{&parameters};
  ViewMatchGraph graph;
  ViewPoseMap poses;
  ViewTable views;
  static constexpr float kPitch = 8.0f;

  explicit ShiftedPart(bool withFalseLink = true) {
    resolver.consistencyThreshold = 0.1f;
    for (int v = 0; v < 10; ++v) {
      const Matrix4x4 pose = At(2.0f * v + (v >= 5 ? kPitch : 0.0f));
      poses[v] = pose;
      views[v] = ViewEntry{false, 10, pose};
    }
    auto truth = [](int v) { return At(2.0f * v); };
    auto link = [&](int a, int b, const Matrix4x4& ta, const Matrix4x4& tb) {
      graph.SetEdge(a, b, ViewRegistration{Product(Inverse(tb), ta), 0.005f, 2000});
    };
    for (int v = 0; v + 1 < 10; ++v)
      if (v != 4) link(v, v + 1, truth(v), truth(v + 1));  // within each part
    for (auto [a, b] : {std::pair{3, 5}, {3, 6}, {4, 6}, {2, 5}}) link(a, b, truth(a), truth(b));
    if (withFalseLink) link(4, 5, poses[4], poses[5]);
  }
};

TEST(AmbiguityResolver, EdgeScores) {
  GroupedViewsParameters p;
  p.maxDistance = 0.02f;
  p.minInliersRatio = 0.5f;
  AmbiguityResolver r(&p);
  EXPECT_EQ(r.EdgeScore({Matrix4x4(), 0.02f, 9000}), 1);   // f >= 1
  EXPECT_EQ(r.EdgeScore({Matrix4x4(), 0.0f, 20000}), 99);  // f = 0, g = 3
  EXPECT_EQ(r.EdgeScore({Matrix4x4(), 0.01f, 2250}), 1 + 16);
  p.maxDistance = 0.0f;  // 0 / 0
  EXPECT_EQ(r.EdgeScore({Matrix4x4(), 0.0f, 20000}), 1);

  // A key already in the table keeps its values.
  ViewMatchGraph graph;
  graph.SetEdge(1, 2, ViewRegistration{At(1), 0.0f, 20000});
  ViewPoseMap poses{{1, Matrix4x4()}, {2, Matrix4x4()}};
  ViewTable views{{1, {}}, {2, {}}};
  p.maxDistance = 0.02f;
  r.BuildEdges(views, poses, graph);
  ASSERT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.edges.begin()->second.score, 99);
  graph.SetEdge(1, 2, ViewRegistration{At(5), 0.02f, 20000});
  r.BuildEdges(views, poses, graph);
  EXPECT_EQ(r.edges.at(AmbiguityResolver::Key(1, 2)).score, 99);
  EXPECT_EQ(r.edges.at(AmbiguityResolver::Key(1, 2)).transform, At(1));
}

TEST(AmbiguityResolver, MovesAWronglyPlacedPartBackAndFailsTheCutLink) {
  ShiftedPart s;
  s.resolver.Resolve(s.poses, s.graph, s.views);
  for (int v = 0; v < 10; ++v) EXPECT_NEAR(s.poses[v][3], 2.0f * v, 0.05f) << v;
  ASSERT_NE(s.graph.FindEdge(4, 5), nullptr);
  EXPECT_EQ(s.graph.FindEdge(4, 5)->inlierCount, 0);
  EXPECT_EQ(s.graph.FindEdge(5, 4)->inlierCount, 0);
  EXPECT_GT(s.graph.FindEdge(3, 5)->inlierCount, 0);
  EXPECT_EQ(s.resolver.edges.count(AmbiguityResolver::Key(4, 5)), 0u);
}

TEST(AmbiguityResolver, LockedViewsDecideWhichPartMoves) {
  struct Row {
    std::vector<int> locked;
    bool split;
    float firstPartShift;  // where view 0 ends, relative to its true place
  };
  const std::vector<Row> rows = {
      {{0, 7}, false, 0.0f},                   // both parts locked: never separated
      {{7}, true, ShiftedPart::kPitch},        // only b's part locked: a's part moves to it
      {{2}, true, 0.0f},                       // only a's part locked: b's part moves by the inverse
  };
  for (const Row& row : rows) {
    ShiftedPart s;
    for (int v : row.locked) s.views[v].poseLocked = true;
    s.resolver.Resolve(s.poses, s.graph, s.views);
    EXPECT_NEAR(s.poses[0][3], row.firstPartShift, 0.05f) << row.locked.size();
    const float gap = s.poses[5][3] - s.poses[4][3];
    EXPECT_NEAR(gap, row.split ? 2.0f : 2.0f + ShiftedPart::kPitch, 0.05f) << row.locked.size();
    // Locked views keep their stored poses.
    for (int v : row.locked) EXPECT_NEAR(s.poses[v][3], s.views[v].storedPose[3], 1e-4f);
  }
}

TEST(AmbiguityResolver, ASplitNeverMovesALockedPart) {
  ShiftedPart s;
  s.views[2].poseLocked = true;
  s.resolver.BuildEdges(s.views, s.poses, s.graph);
  std::vector<ResidualGroup> groups = s.resolver.BuildGroups(s.resolver.EdgeResiduals(s.poses), s.poses);
  bool split = false;
  for (const ResidualGroup& g : groups)
    if (g.residuals.size() > 1 && MotionScore(g.centre, 5.0f, 0.2f) > 0.1f &&
        s.resolver.SplitGroup(g, s.graph, s.poses, s.views)) {
      split = true;
      break;
    }
  ASSERT_TRUE(split);
  // The part holding the locked view stays; the other one moves back by the inverse.
  for (int v = 0; v < 10; ++v) EXPECT_NEAR(s.poses[v][3], 2.0f * v, 1e-4f) << v;
}

TEST(AmbiguityResolver, ACutLargerThanTheGroupAllowsIsRejected) {
  ShiftedPart s;
  // A second false link agreeing with the wrong placement: separating the parts takes
  // two links. With groups needing more than three residuals the four disagreeing
  // registrations allow a cut of one link only.
  s.graph.SetEdge(3, 7, ViewRegistration{Product(Inverse(s.poses[7]), s.poses[3]), 0.005f, 2000});
  s.resolver.minGroupEdges = 3;
  const ViewPoseMap before = s.poses;
  s.resolver.Resolve(s.poses, s.graph, s.views);
  for (int v = 0; v < 10; ++v) EXPECT_NEAR(s.poses[v][3], before.at(v)[3], 1e-4f) << v;
  EXPECT_GT(s.graph.FindEdge(4, 5)->inlierCount, 0);
}

TEST(AmbiguityResolver, AGroupNearTheIdentityIsNeverSplit) {
  ShiftedPart s(false);
  // The second part only 0.1 off: its residuals agree within the threshold's reach.
  for (int v = 5; v < 10; ++v) s.poses[v] = s.views[v].storedPose = At(2.0f * v + 0.1f);
  const ViewPoseMap before = s.poses;
  s.resolver.Resolve(s.poses, s.graph, s.views);
  EXPECT_EQ(s.poses, before);
}

TEST(AmbiguityResolver, WithoutEdgesOnlyTheRebaseRuns) {
  GroupedViewsParameters p;
  AmbiguityResolver r(&p);
  ViewMatchGraph graph;
  ViewPoseMap poses{{2, At(1, 1)}, {3, At(4, 1)}};
  // The first view's stored pose is away from the identity and away from the table's.
  ViewTable views{{2, ViewEntry{false, 1, At(10, 20)}}, {3, ViewEntry{false, 1, At(0, 0)}}};
  r.Resolve(poses, graph, views);
  EXPECT_EQ(poses[2], At(10, 20));
  EXPECT_NEAR(poses[3][3], 13.0f, 1e-5f);
  EXPECT_NEAR(poses[3][7], 20.0f, 1e-5f);
  // An empty table stays empty.
  ViewPoseMap none;
  r.Resolve(none, graph, views);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quarra
