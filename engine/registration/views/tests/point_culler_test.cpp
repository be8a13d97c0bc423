// Point culling: the frame's depth image, the views chosen per call, and the stride
// that grows with the time culling takes.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/config/SystemParameters.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/PointCuller.h"

namespace quarra {
namespace {

using testing::Motion;

// Counts the culls it is asked for.
class CountingView : public SingleView {
 public:
  CountingView() : SingleView(PtCloudParameters{0.05f, 5}, testing::GradeParameters(1), CreatePointPool()) {}
  // Counts the call and still does the real cull, so a test can check both which views were chosen
  // and which points went.
  void CullPoints(const Matrix4x4& toFrame, const CullingParameters& parameters) override {
    ++culls;
    SingleView::CullPoints(toFrame, parameters);
  }
  int culls = 0;
};

// The upper bounds are exclusive: a column equal to the width is already outside the image.
bool InCamera(float x, float y, float z) {
  float column = 0, row = 0, code = 0;
  SystemParameters::Instance().Calibration().Project(Point3f{x, y, z}, column, row, code);
  const auto [w, h] = SystemParameters::Instance().Calibration().CameraResolution();
  return column >= 0 && column < w && row >= 0 && row < h;
}

// A flat frame at camera depth z over the middle of the camera image.
void FlatFrame(TImage<Point, 2>& image, float z) {
  // 81 samples 0.05 apart run from -2 to 2 on both axes, since -2 + 0.05 * 80 = 2.
  image.Allocate({81, 81}, {1.0f, 1.0f});
  for (int j = 0; j < 81; ++j)
    for (int i = 0; i < 81; ++i) {
      Point p(-2.0f + 0.05f * i, -2.0f + 0.05f * j, z, 0, 0, 1);
      // Weight 0 marks a pixel without a measurement; samples that project outside the camera
      // image get it.
      p.weight = InCamera(p.x, p.y, p.z) ? 1.0f : 0.0f;
      image.GetData()[j * 81 + i] = p;
    }
}

class Culling : public ::testing::Test {
 protected:
  void SetUp() override {
    // The phase belongs to no single culler and outlives a test, so it goes back to 0 here;
    // otherwise the views due first would depend on the tests run before.
    CullingPhase() = 0;
    FlatFrame(frame, 0.0f);
  }
  // Views 0..count-1 at the frame's camera, each with a patch of points at depth z.
  ViewMap Views(int count, float z, const Matrix4x4& pose = Matrix4x4()) {
    ViewMap views;
    for (int v = 0; v < count; ++v) {
      auto view = std::make_unique<CountingView>();
      // A 10 x 10 patch from -0.25 to 0.2 on both axes, given in view coordinates; the pose set
      // below moves it as a whole.
      for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) view->InsertPoint(Point(-0.25f + 0.05f * i, -0.25f + 0.05f * j, z, 0, 0, 1));
      view->SetPose(pose);
      views[v] = std::move(view);
    }
    return views;
  }
  static std::vector<int> Culls(const ViewMap& views) {
    std::vector<int> out;
    // The cast holds only for maps filled by Views, which stores nothing but CountingView.
    for (const auto& [index, view] : views) out.push_back(static_cast<CountingView&>(*view).culls);
    return out;
  }
  // The total over the catalog, which Cull takes as its second argument.
  static std::int32_t Points(const ViewMap& views) {
    std::int32_t n = 0;
    for (const auto& [index, view] : views) n += view->GetPointCloud()->GetPointCount();
    return n;
  }
  TImage<Point, 2> frame;
};

// No stride is set, so this also fixes the default of 2. From phase 0 the first call takes views 1
// and 3, the second 0 and 2, and after both each view was culled once.
TEST_F(Culling, StrideTwoTakesTheOddViewsFirstThenTheEven) {
  ASSERT_TRUE(InCamera(0.0f, 0.0f, 0.0f));
  PointCuller culler;
  ViewMap views = Views(4, 1.0f);  // in front of the frame's surface: free space
  // The starting count is read from the cloud instead of being assumed from the number of
  // insertions.
  const std::int32_t patch = views[0]->GetPointCloud()->GetPointCount();
  culler.Cull(views, Points(views), frame, Matrix4x4(), 0);
  EXPECT_EQ(Culls(views), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_LT(views[1]->GetPointCloud()->GetPointCount(), patch);
  EXPECT_EQ(views[0]->GetPointCloud()->GetPointCount(), patch);
  culler.Cull(views, Points(views), frame, Matrix4x4(), 0);
  EXPECT_EQ(Culls(views), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(Culling, ViewsOutsideTheVolumeAndEmptyCatalogsAreLeftAlone) {
  PointCuller culler;
  // With stride 1 every view is due at every call, so a count of 0 below comes from the volume
  // test and not from the phase.
  culler.SetStride(1);
  // Centred at depth 12 (beyond the far limit 11), or beside the field.
  for (const Matrix4x4& pose : {Motion(0.0f, {0, 0, 1}, {0, 0, 12}), Motion(0.0f, {0, 0, 1}, {8.5f, 0, 0})}) {
    ViewMap views = Views(2, 0.0f, pose);
    culler.Cull(views, Points(views), frame, Matrix4x4(), 0);
    EXPECT_EQ(Culls(views), (std::vector<int>{0, 0}));
  }
  ViewMap views = Views(2, 1.0f);
  // A total of 0 ends the call before any view is culled, although these views do hold points. The
  // same views with their real total are culled right after.
  culler.Cull(views, 0, frame, Matrix4x4(), 0);
  EXPECT_EQ(Culls(views), (std::vector<int>{0, 0}));
  culler.Cull(views, Points(views), frame, Matrix4x4(), 0);
  EXPECT_EQ(Culls(views), (std::vector<int>{1, 1}));
}

TEST_F(Culling, CatalogsOfDifferentStridesUsedInTurnBothKeepCulling) {
  PointCuller a, b;
  a.SetStride(2);
  b.SetStride(5);
  // Each catalog has as many views as its stride, so one view of each is due per call.
  ViewMap viewsA = Views(2, -5.0f), viewsB = Views(5, -5.0f);  // behind the surface: kept
  const std::int32_t pointsA = Points(viewsA);
  for (int k = 0; k < 10; ++k) {
    const std::vector<int> beforeA = Culls(viewsA), beforeB = Culls(viewsB);
    a.Cull(viewsA, Points(viewsA), frame, Matrix4x4(), 0);
    b.Cull(viewsB, Points(viewsB), frame, Matrix4x4(), 0);
    // The counts must change in every one of the ten rounds: a catalog that is skipped even once
    // because the other one ran in between fails here.
    EXPECT_NE(Culls(viewsA), beforeA) << k;
    EXPECT_NE(Culls(viewsB), beforeB) << k;
  }
  // The views were culled, yet lost nothing, because their points lie behind the measured surface.
  EXPECT_EQ(Points(viewsA), pointsA);
  EXPECT_EQ(a.cullingStride, 2);
  EXPECT_EQ(b.cullingStride, 5);
}

TEST_F(Culling, StrideGrowsWithTheMeanTime) {
  // Pairs of the time recorded for each call in milliseconds and the stride expected from it.
  for (auto [ms, stride] : {std::pair{9.0f, 2}, {12.0f, 3}, {30.0f, 6}}) {
    AdaptiveTimer timer(100, 2, CullingStrideRule);
    // The rule is applied once 100 times are in, so after 99 the timer still answers its starting
    // value 2.
    for (int i = 0; i < 99; ++i) timer.Record(ms);
    EXPECT_EQ(timer.Value(), 2);
    timer.Record(ms);
    EXPECT_EQ(timer.Value(), stride) << ms;
    // A second full round with a mean of 1 ms would allow a smaller stride, but the larger one is
    // kept.
    for (int i = 0; i < 100; ++i) timer.Record(1.0f);
    EXPECT_EQ(timer.Value(), stride) << "never shrinks";
  }
}

// A depth image of w x h with the given pixels set (z = 1, or the value given).
void Fill(PointCuller& culler, int w, int h, const std::vector<std::pair<int, int>>& pixels) {
  TImagePool<Point, 2>& depth = culler.DepthImage();
  // A failed ASSERT_TRUE returns from this helper only, not from the test that called it, and it
  // needs the function to return void.
  ASSERT_TRUE(depth.Allocate({w, h}, {1.0f, 1.0f}));
  // Every pixel is emptied first, so the tests do not depend on what the allocation left in the
  // image.
  for (std::size_t i = 0; i < depth.GetElementCount(); ++i) depth.GetData()[i] = Point(0, 0, 0), depth.GetData()[i].weight = 0;
  for (auto [x, y] : pixels) {
    Point& p = depth.GetData()[y * w + x];
    p = Point(static_cast<float>(x), static_cast<float>(y), 1.0f);
    p.weight = 1.0f;
  }
}

// A dropped pixel stays in the image with weight 0; its index is row * width + column.
bool Kept(PointCuller& culler, int x, int y) {
  return culler.DepthImage().GetData()[y * culler.DepthImage().GetDim(0) + x].weight != 0.0f;
}

TEST(DepthImage, PixelsWithMoreThanThreeEmptyNeighboursGo) {
  PointCuller culler;
  // A 3 x 3 block: its corners have 5 empty neighbours, its edge middles 3; an isolated
  // pixel has 8. The nearest neighbour's depth is taken.
  std::vector<std::pair<int, int>> pixels{{10, 10}};
  // Pixels 3 to 5 in both directions, with (4, 4) as the only one that has all eight neighbours.
  for (int y = 3; y <= 5; ++y)
    for (int x = 3; x <= 5; ++x) pixels.push_back({x, y});
  Fill(culler, 20, 20, pixels);
  // Only the centre gets z = 3, the others keep 1, so a 3 found elsewhere must have come from it.
  culler.DepthImage().GetData()[4 * 20 + 4].z = 3.0f;
  culler.DropHolePixels();
  EXPECT_FALSE(Kept(culler, 10, 10));
  EXPECT_FALSE(Kept(culler, 3, 3));
  EXPECT_FALSE(Kept(culler, 5, 5));
  EXPECT_TRUE(Kept(culler, 4, 3));
  EXPECT_TRUE(Kept(culler, 3, 4));
  EXPECT_TRUE(Kept(culler, 4, 4));
  // (4, 3) had z = 1 itself and took the 3 of the centre below it.
  EXPECT_EQ(culler.DepthImage().GetData()[3 * 20 + 4].z, 3.0f);
}

TEST(DepthImage, ErosionLeavesOutTheBandAlongTheOutline) {
  PointCuller culler;
  std::vector<std::pair<int, int>> pixels;
  // A block of 30 x 20 pixels, columns 10 to 39 and rows 10 to 29, well away from the image
  // border.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 40; ++x) pixels.push_back({x, y});
  Fill(culler, 60, 40, pixels);
  culler.ErodeDepthImage();
  int kept = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) kept += Kept(culler, x, y);
  // Four pixels go on each side: 30 - 8 = 22 columns and 20 - 8 = 12 rows, 264 pixels in all.
  EXPECT_EQ(kept, 22 * 12);  // columns 14..35, rows 14..25
  EXPECT_TRUE(Kept(culler, 14, 14));
  // (13, 20) and (20, 26) are the first pixels outside the kept block on the left and at the
  // bottom.
  EXPECT_FALSE(Kept(culler, 13, 20));
  EXPECT_FALSE(Kept(culler, 20, 26));
}

}  // namespace
}  // namespace quarra
