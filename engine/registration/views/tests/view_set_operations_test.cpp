// Operations over all views of a catalog: the meshing input, the neighbouring camera
// images and the change cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {
namespace {

using testing::Motion;

using testing::NewTestView;

Point At(float x, float weight = 1.0f, float nx = 0.0f) {
  Point p(x, 0.0f, 0.0f, nx, 0.0f, 1.0f);
  p.weight = weight;
  p.red = 10;
  return p;
}

TEST(ExportPointArrays, DropsEmptyWeightsAndBadNormalsKeepsNanWeights) {
  ViewMap views;
  views[2] = NewTestView(Motion(0.0f, {0, 0, 1}, {0, 0, 5}));
  views[2]->InsertPoint(At(0.0f));
  views[2]->InsertPoint(At(1.0f, 0.0f));                                             // weight 0
  views[2]->InsertPoint(At(2.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()));   // NaN normal x
  views[2]->InsertPoint(At(3.0f, 1.0f, std::numeric_limits<float>::infinity()));     // infinite normal x
  views[2]->InsertPoint(At(4.0f, std::numeric_limits<float>::quiet_NaN()));          // NaN weight: kept
  views[7] = NewTestView(Motion(90.0f, {0, 0, 1}, {0, 0, 0}));
  views[7]->InsertPoint(At(1.0f));
  std::vector<float> points, weights;
  std::vector<std::uint8_t> colours;
  points.push_back(99.0f);
  ExportPointArrays(views, 6, points, colours, weights);
  ASSERT_EQ(weights.size(), 3u);
  ASSERT_EQ(points.size(), 18u);
  ASSERT_EQ(colours.size(), 9u);
  EXPECT_EQ(points[2], 5.0f);  // view 2 lifted by its pose
  EXPECT_TRUE(std::isnan(weights[1]));
  EXPECT_NEAR(points[12], 0.0f, 1e-6f);  // view 7's point turned onto +y
  EXPECT_NEAR(points[13], 1.0f, 1e-6f);
  EXPECT_EQ(colours[0], 10);
}

class NeighborImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    views[1] = NewTestView();
    views[1]->InsertPoint(At(0.0f));
    views[3] = NewTestView();  // no points: its images are not offered
  }
  void TearDown() override { images.Clear(); }
  // An image whose camera sits at (x, y, z) relative to its view, looking along a
  // direction whose third diagonal element is `facing`.
  void Add(std::int32_t view, std::int32_t id, float x, float y, float z, float facing = 0.8f) {
    ViewImageEntry e;
    e.imageId = id;
    e.pose = Motion(std::acos(facing) * 57.29578f, {1, 0, 0}, {x, y, z});
    images.AddImageRef(view, e);
  }
  std::vector<std::string> Names(std::int32_t maxCount, const Matrix4x4& pose = Matrix4x4()) {
    std::vector<ImageNameSlot> slots(8);
    const std::int32_t n = GetNeighborImages(views, images, pose, 0.0f, 0.0f, maxCount, slots.data());
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < n; ++i) out.emplace_back(slots[i].data());
    return out;
  }
  std::string Path(std::int32_t id) const { return images.ImagePath(id); }
  ViewMap views;
  ViewImages images{"/data"};
};

TEST_F(NeighborImagesTest, FacingDistanceDepthAndOrder) {
  // Scores distance^2 x (1 - 0.8).
  Add(1, 91000, 7.0f, 1.0f, 0.0f);         // distance^2 50 exactly: counts
  Add(1, 91001, 7.0f, 1.1f, 0.0f);         // beyond
  Add(1, 91002, 1.0f, 0.0f, 0.0f, 0.55f);  // facing below 0.6
  Add(1, 91004, 2.0f, 0.0f, 0.0f);
  Add(1, 91003, 0.0f, 2.0f, 0.0f);         // the same score as 91004: the smaller id first
  Add(1, 91005, 0.5f, 0.0f, -30.0f);       // best score but 30 below the highest camera
  Add(3, 91006, 0.0f, 0.0f, 0.0f);         // view without points
  EXPECT_EQ(Names(8), (std::vector<std::string>{Path(91003), Path(91004), Path(91000)}));
  EXPECT_EQ(Names(2), (std::vector<std::string>{Path(91003), Path(91004)}));
}

TEST_F(NeighborImagesTest, NothingFacingGivesNothing) {
  Add(1, 92000, 1.0f, 0.0f, 0.0f, 0.59f);
  EXPECT_TRUE(Names(8).empty());
  // Turned away by the viewing pose.
  Add(1, 92001, 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Names(8, Motion(180.0f, {1, 0, 0}, {0, 0, 0})).empty());
}

TEST_F(NeighborImagesTest, NamesTooLongForASlotAreSkippedUncounted) {
  Add(1, 93000, 1.0f, 0.0f, 0.0f);
  images.SetDirectory("/" + std::string(233, 'd'));
  ASSERT_EQ(Path(93000).size(), 256u);  // no room for the terminating zero
  EXPECT_TRUE(Names(8).empty());
  images.SetDirectory("/" + std::string(232, 'd'));
  ASSERT_EQ(Path(93000).size(), 255u);
  EXPECT_EQ(Names(8), (std::vector<std::string>{Path(93000)}));
}

TEST(PopViewChange, DrainsOneViewThenTheNextAndResumes) {
  ViewMap views;
  for (int i : {4, 6, 9}) {
    views[i] = NewTestView();
    views[i]->InsertPoint(At(0.0f));
    views[i]->InsertPoint(At(1.0f));
  }
  views[5] = nullptr;  // an empty slot is passed over
  std::int32_t cursor = 6;
  std::vector<std::int32_t> order;
  ViewPointChange change;
  while (PopViewChange(views, cursor, change)) order.push_back(change.viewId);
  EXPECT_EQ(order, (std::vector<std::int32_t>{6, 6, 9, 9, 4, 4}));
  views[4]->InsertPoint(At(5.0f));
  views[9]->InsertPoint(At(5.0f));
  cursor = 9;
  ASSERT_TRUE(PopViewChange(views, cursor, change));
  EXPECT_EQ(change.viewId, 9);
  ASSERT_TRUE(PopViewChange(views, cursor, change));
  EXPECT_EQ(change.viewId, 4);  // wrapped past the last view
  EXPECT_EQ(cursor, 4);
  EXPECT_FALSE(PopViewChange(views, cursor, change));
  ViewMap none;
  EXPECT_FALSE(PopViewChange(none, cursor, change));
}

}  // namespace
}  // namespace quarra
