// One view against the views of another catalog, with views whose feature score and
// ICP outcome are fixed: the score threshold, the candidate draw, the single ICP run
// and its limits, and the tries already made.
#include <gtest/gtest.h>

#include <memory>

#include "engine/registration/views/SingleView.h"
#include "engine/registration/views/StartupTables.h"
#include "engine/registration/views/ViewToViewsMatch.h"

namespace quarra {
namespace {

// Stands in for a view whose feature match and ICP give fixed results, and records what the
// matcher passes in. The feature match reports success with the score from the constructor. The
// ICP writes the same error and inlier count on each run and returns icpSucceeds, so a test can
// tell a stored result from a discarded one.
class ScoredView : public SingleView {
 public:
  explicit ScoredView(float score) : SingleView({0.05f, 5}, FeatureCloudParameters{}, nullptr), score_(score) {
    // One point keeps the cloud from being empty; the second test takes it away from view 200 to
    // rule that view out.
    InsertPoint(Point(0, 0, 0, 0, 0, 1));
  }
  bool MatchFeatures(const FeatureCloud&, Matrix4x4& transform, float& score, float*, float*) override {
    ++featureMatches;
    transform = Matrix4x4();
    // The score doubles as the x shift, so pose[3] later shows which feature match an ICP run
    // started from.
    transform.Translate(score_, 0, 0);
    score = score_;
    return true;
  }
  bool RefineByIcp(PtCloud&, ViewRegistration& r, bool fast, float distance, bool mutual) override {
    ++icpRuns;
    // The registration carries the limits in and the result out, so it is copied before the lines
    // below overwrite it.
    limits = r;
    options = {fast, distance, mutual};
    r.rmsError = 0.001f;
    r.inlierCount = 100;
    return icpSucceeds;
  }
  float score_;
  int featureMatches = 0, icpRuns = 0;
  bool icpSucceeds = true;
  ViewRegistration limits;
  struct {
    bool fast;
    float distance;
    bool mutual;
  } options{};
};

// The map owns the view; the returned pointer stays valid only while its entry does.
ScoredView* Add(ViewMap& views, std::int32_t index, float score) {
  auto view = std::make_unique<ScoredView>(score);
  ScoredView* raw = view.get();
  views[index] = std::move(view);
  return raw;
}

TEST(MatchViewToViews, OnlyTheBestScoreAboveFiveIsRefined) {
  GroupedViewsParameters limits;
  limits.maxDistance = 0.03f;
  limits.minInliersRatio = 0.25f;
  ScoredView bite(0.0f);
  struct Case {
    const char* name;
    float scores[3];
    int refined;  // index of the refined view, -1 for none
  };
  const Case cases[] = {
      {"all exactly 5", {5.0f, 5.0f, 5.0f}, -1},
      {"one above 5", {5.0f, 5.001f, 2.0f}, 1},
      {"best of several", {7.0f, 9.0f, 8.0f}, 1},
      {"equal best: lower index", {9.0f, 9.0f, 1.0f}, 0},
  };
  for (const Case& c : cases) {
    ViewMap arch;
    ScoredView* v[3];
    for (int k = 0; k < 3; ++k) v[k] = Add(arch, k, c.scores[k]);
    ViewMatches matches;
    // The last argument is -1 here and all three views are expected to be tried; the next test
    // passes 10 and gets ten new tries.
    EXPECT_EQ(MatchViewToViews(arch, limits, bite, matches, -1), c.refined >= 0 ? 1 : 0) << c.name;
    ASSERT_EQ(matches.size(), 3u) << c.name;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(v[k]->featureMatches, 1) << c.name;
      EXPECT_EQ(v[k]->icpRuns, k == c.refined ? 1 : 0) << c.name << k;
      // Views that were not refined are stored as well, with zero inliers, which is why the size
      // above is 3 even when no score passes.
      EXPECT_EQ(matches[k].inlierCount, k == c.refined ? 100 : 0) << c.name << k;
    }
    if (c.refined >= 0) {
      const ScoredView& r = *v[c.refined];
      EXPECT_EQ(r.limits.rmsError, 0.03f);
      EXPECT_EQ(r.limits.inlierCount, 1500);  // 6000 x 0.25
      EXPECT_EQ(r.limits.pose[3], c.scores[c.refined]);  // starts from the feature match
      EXPECT_FALSE(r.options.fast);
      EXPECT_EQ(r.options.distance, 1.0f);
      EXPECT_TRUE(r.options.mutual);
    }
  }
  // A failed ICP is stored as a failed try.
  ViewMap arch;
  // The double still writes 100 inliers before it returns false, so the zero below shows that
  // those numbers are dropped. The call returns 1 all the same.
  Add(arch, 4, 8.0f)->icpSucceeds = false;
  ViewMatches matches;
  EXPECT_EQ(MatchViewToViews(arch, limits, bite, matches, -1), 1);
  EXPECT_EQ(matches.at(4).inlierCount, 0);
  EXPECT_EQ(matches.at(4).pose, Matrix4x4());
}

TEST(MatchViewToViews, AtMostTheCandidateLimitAndNoPairTwice) {
  GroupedViewsParameters limits;
  ScoredView bite(0.0f);
  ViewMap arch;
  std::vector<ScoredView*> views;
  for (int k = 0; k < 30; ++k) views.push_back(Add(arch, 100 + k, 1.0f));
  // The object expression is evaluated before the arguments since C++17, so at(200) finds the view
  // that Add has just stored.
  Add(arch, 200, 50.0f)->RemovePoints(arch.at(200)->GetPointCloud()->GetPoints());  // no points: never a candidate
  internal::ReseedViewMatchingRandomEngine(7);
  ViewMatches matches;
  MatchViewToViews(arch, limits, bite, matches, 10);
  EXPECT_EQ(matches.size(), 10u);
  const ViewMatches first = matches;
  // The earlier entries in matches rule out their views: the sizes go 10, 20, 30, and the fourth
  // call finds nothing left to draw.
  MatchViewToViews(arch, limits, bite, matches, 10);
  EXPECT_EQ(matches.size(), 20u);
  MatchViewToViews(arch, limits, bite, matches, 10);
  MatchViewToViews(arch, limits, bite, matches, 10);
  EXPECT_EQ(matches.size(), 30u);
  EXPECT_FALSE(matches.count(200));
  for (ScoredView* v : views) EXPECT_EQ(v->featureMatches, 1);  // each tried exactly once
  // The same seed draws the same candidates.
  internal::ReseedViewMatchingRandomEngine(7);
  // The map has to start empty, as it did for the first draw, or the seed would choose from a
  // smaller set.
  ViewMatches again;
  MatchViewToViews(arch, limits, bite, again, 10);
  for (const auto& [index, r] : first) EXPECT_TRUE(again.count(index)) << index;
}

}  // namespace
}  // namespace quarra
