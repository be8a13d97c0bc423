// The view cloud: merged view points, searches by view, take-backs and moves.
#include <gtest/gtest.h>

#include <list>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/ViewCloud.h"

namespace quarra {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, Point*>>;

// Reduces a search result to its view indices in the order found, so a test can check order and
// duplicates without naming point pointers.
std::vector<std::int32_t> Views(const Pairs& pairs) {
  std::vector<std::int32_t> out;
  for (const auto& [view, p] : pairs) out.push_back(view);
  return out;
}

// The direction is always +z, so points made here differ in position only.
Point Camera(float x, float y, float z) { return Point(x, y, z, 0.0f, 0.0f, 1.0f); }

TEST(ViewCloud, OnePositionTwiceForAViewIsOnePoint) {
  ViewCloud cloud(0.05f, CreatePointPool());
  cloud.Insert(Camera(1, 2, 3), 4);
  cloud.Insert(Camera(1, 2, 3), 4);
  EXPECT_EQ(cloud.GetCloud().GetPointCount(), 1);
  std::list<Point> entries;
  // The cloud holds one point, but the view's list has one entry per insert; both entries carry
  // the same point index.
  cloud.GetViewPoints(4, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.front().index, entries.back().index);
  Pairs found;
  // The query lies 0.01 from the point, well within 0.5. The view has two entries for that point
  // and must still appear once.
  cloud.Search(found, Camera(1, 2, 3.01f), 0.5f);
  EXPECT_EQ(Views(found), (std::vector<std::int32_t>{4}));
  // The list still holds view 4's two entries, so a view with no points has to empty it.
  cloud.GetViewPoints(5, entries);
  EXPECT_TRUE(entries.empty());
}

TEST(ViewCloud, SearchGivesOnePairPerViewNearestFirst) {
  ViewCloud cloud(0.05f, CreatePointPool());
  cloud.Insert(Camera(0, 0, 0), 9);
  cloud.Insert(Camera(0, 0, 0), 2);
  cloud.Insert(Camera(0.3f, 0, 0), 5);
  cloud.Insert(Camera(3, 0, 0), 1);  // out of reach
  Pairs found;
  // View 5's point is 0.05 away and the shared point 0.25, so 5 comes first. Views 2 and 9 tie on
  // distance and come out by rising index, although 9 was inserted first. View 1's point is 2.75
  // away.
  cloud.Search(found, Camera(0.25f, 0, 0), 0.5f);
  EXPECT_EQ(Views(found), (std::vector<std::int32_t>{5, 2, 9}));
  EXPECT_EQ(found[1].second, found[2].second);  // the shared point, once per view
  // The three pairs of the last search are still in the vector; a search without hits must replace
  // them.
  cloud.Search(found, Camera(10, 10, 10), 0.5f);
  EXPECT_TRUE(found.empty());
}

TEST(ViewCloud, EraseViewTakesBackOnlyItsContributions) {
  ViewCloud cloud(0.05f, CreatePointPool());
  cloud.Insert(Camera(0, 0, 0), 1);
  cloud.Insert(Camera(0.01f, 0, 0), 2);  // merges into the first point
  cloud.Insert(Camera(2, 0, 0), 1);      // view 1's alone
  ASSERT_EQ(cloud.GetCloud().GetPointCount(), 2);
  cloud.EraseView(1);
  EXPECT_EQ(cloud.GetCloud().GetPointCount(), 1);
  Pairs found;
  cloud.Search(found, Camera(0, 0, 0), 0.5f);
  ASSERT_EQ(Views(found), (std::vector<std::int32_t>{2}));
  // View 1's contribution is taken back: the point is view 2's again.
  EXPECT_NEAR(found[0].second->x, 0.01f, 1e-6f);
  // One insert's weight is left, which shows that the merged weight was reduced as well as the
  // position.
  EXPECT_NEAR(found[0].second->weight, 1.0f, 1e-6f);
  cloud.Search(found, Camera(2, 0, 0), 0.5f);
  EXPECT_TRUE(found.empty());
  std::list<Point> entries;
  cloud.GetViewPoints(1, entries);
  EXPECT_TRUE(entries.empty());
}

TEST(ViewCloud, MoveViewFollowsThePoseChange) {
  ViewCloud cloud(0.05f, CreatePointPool());
  cloud.Insert(Camera(1, 0, 0), 3);
  cloud.Insert(Camera(0, 1, 0), 3);
  cloud.Insert(Camera(1, 0, 0), 6);
  const Matrix4x4 pose = testing::Motion(30.0f, {0, 0, 1}, {1, 1, 0});
  Pairs before, after;
  cloud.Search(before, Camera(1, 0, 0), 0.2f);
  // With equal old and new poses the relative motion is the identity, so view 3's two points land
  // where they were and the one at (1, 0, 0) is still shared with view 6.
  cloud.MoveView(3, pose, pose);
  cloud.Search(after, Camera(1, 0, 0), 0.2f);
  EXPECT_EQ(Views(after), Views(before));
  EXPECT_EQ(cloud.GetCloud().GetPointCount(), 2);

  // A move by +5 in x (old pose identity).
  Matrix4x4 shifted;
  // Element 3 is the x translation.
  shifted[3] = 5.0f;
  // View 3's share leaves the point at (1, 0, 0), which view 6 keeps, and its points arrive at (6,
  // 0, 0) and (5, 1, 0).
  cloud.MoveView(3, Matrix4x4(), shifted);
  cloud.Search(after, Camera(1, 0, 0), 0.2f);
  EXPECT_EQ(Views(after), (std::vector<std::int32_t>{6}));
  cloud.Search(after, Camera(6, 0, 0), 0.2f);
  EXPECT_EQ(Views(after), (std::vector<std::int32_t>{3}));
  cloud.Search(after, Camera(5, 1, 0), 0.2f);
  EXPECT_EQ(Views(after), (std::vector<std::int32_t>{3}));
  // Of the three points present after the move, two belong to view 3 alone; view 6's remains.
  cloud.EraseView(3);
  EXPECT_EQ(cloud.GetCloud().GetPointCount(), 1);
}

TEST(ViewCloud, PointWithoutViewsIsLoggedAndSkipped) {
  ViewCloud cloud(0.05f, CreatePointPool());
  cloud.Insert(Camera(0, 0, 0), 7);
  // This goes straight into the underlying cloud, past the view records. At 0.25 from the first
  // point it is beyond the 0.05 spacing and stays a point of its own.
  cloud.GetCloud().Insert(Camera(0.25f, 0, 0));  // no view filed for it
  testing::LogCapture log;
  Pairs found;
  // Both points are in reach, at 0.1 and 0.15, so the search meets the one without a view and has
  // to carry on with the other.
  cloud.Search(found, Camera(0.1f, 0, 0), 0.5f);
  EXPECT_EQ(log.Count("[BUG] : Could not found view index in record."), 1);
  EXPECT_EQ(Views(found), (std::vector<std::int32_t>{7}));
  cloud.Clear();
  cloud.Search(found, Camera(0, 0, 0), 0.5f);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace quarra
