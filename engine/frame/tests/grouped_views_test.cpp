// The scan step of a catalog on synthetic scan frames: views made and joined, the
// change stream, clearing, empty views, a catalog whose frames lose every point, and
// a short scan end to end against the truth.
#include <gtest/gtest.h>

#include <map>
#include <algorithm>
#include <set>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/GroupedViews.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;
using scanharness::SyntheticFrame;

class GroupedViewsTest : public ::testing::Test {
 protected:
  GroupedViewsTest() : points_(PointCloudParameters{}), features_(FeatureCloudParameters{}),
                       parameters_(GroupedViewsParameters{}) {}
  std::unique_ptr<GroupedViews> NewCatalog(int id = 0) {
    return std::make_unique<GroupedViews>(id, nullptr, &points_, &features_, &parameters_, "");
  }
  static SyntheticFrame Frame(std::size_t k) {
    static const std::vector<Matrix4x4> path = ScanPath();
    return RenderFrame(ScanSurface(), path[k]);
  }
  bool Scan(GroupedViews& c, SyntheticFrame& f, int number, Matrix4x4* pose) {
    return c.Scan(number, f.points.get(), f.features.get(), pose, nullptr, nullptr, nullptr);
  }
  LockedRecord<PointCloudParameters> points_;
  LockedRecord<FeatureCloudParameters> features_;
  LockedRecord<GroupedViewsParameters> parameters_;
};

TEST_F(GroupedViewsTest, FirstFrameMakesAViewAtTheIdentityAndAResetComesFirst) {
  auto catalog = NewCatalog();
  ViewPointChange change;
  EXPECT_FALSE(catalog->PopChange(change));  // no views, nothing to report
  SyntheticFrame f = Frame(0);
  Matrix4x4 pose = scanharness::ScanPath()[3];
  ASSERT_TRUE(Scan(*catalog, f, 1, &pose));
  EXPECT_EQ(pose, Matrix4x4());
  ASSERT_EQ(catalog->Views().size(), 1u);
  const std::int32_t id = catalog->Views().begin()->first;
  EXPECT_EQ(*catalog->FindView(id)->GetPose(), Matrix4x4());
  EXPECT_EQ(catalog->GetScanCount(), 2);
  EXPECT_EQ(catalog->GetChangeCursor(), id);
  EXPECT_EQ(catalog->GetPendingChangeCount(), 1);
  ASSERT_TRUE(catalog->PopChange(change));
  EXPECT_EQ(change.kind, kChangeCatalogReset);
  ASSERT_TRUE(catalog->PopChange(change));
  EXPECT_EQ(change.kind, 3);
  EXPECT_EQ(change.viewId, id);
  EXPECT_EQ(catalog->Statistics()->Samples().size(), 1u);

  // A frame of nothing the catalog has seen: not registered, nothing changes.
  const std::int32_t points = catalog->GetPointCount();
  SyntheticFrame far = RenderFrame(ScanSurface(), [] {
    Matrix4x4 m;
    m.Translate(200.0f, 0.0f, 12.0f);
    return m;
  }());
  FeatureCloud noFeatures(FeatureCloudParameters{});
  PtCloud stray(PointCloudParameters{});
  for (int i = 0; i < 3000; ++i) stray.Insert(Point(0.37f * (i % 60), 0.29f * (i / 60), 0.5f * (i % 7), 0, 0, 1));
  for (const Point* p : stray.GetPoints()) noFeatures.Insert(*p);
  noFeatures.ComputeFeatures();
  noFeatures.BuildIndex();
  Matrix4x4 out;
  EXPECT_FALSE(catalog->Scan(2, &stray, &noFeatures, &out, nullptr, nullptr, nullptr));
  EXPECT_EQ(catalog->Views().size(), 1u);
  EXPECT_EQ(catalog->GetPointCount(), points);
  EXPECT_EQ(catalog->GetScanCount(), 2);
  EXPECT_EQ(catalog->GetChangeCursor(), -1);
  EXPECT_FALSE(catalog->Scan(3, far.points.get(), nullptr, &out, nullptr, nullptr, nullptr));  // no features

  // After Clear: one reset, then the changes of a new view with a later index.
  catalog->Clear();
  EXPECT_EQ(catalog->GetScanCount(), 1);
  SyntheticFrame again = Frame(0);
  ASSERT_TRUE(Scan(*catalog, again, 4, &pose));
  const std::int32_t next = catalog->Views().begin()->first;
  EXPECT_GT(next, id);
  ASSERT_TRUE(catalog->PopChange(change));
  EXPECT_EQ(change.kind, kChangeCatalogReset);
  ASSERT_TRUE(catalog->PopChange(change));
  EXPECT_EQ(change.kind, 3);
}

TEST_F(GroupedViewsTest, EmptiedViewsAreRemovedAndReportedOnce) {
  auto catalog = NewCatalog();
  std::int32_t a = -1, b = -1;
  catalog->CreateSingleView(a)->InsertPoint(Point(0, 0, 0, 0, 0, 1));
  SingleView* second = catalog->CreateSingleView(b);
  second->InsertPoint(Point(1, 0, 0, 0, 0, 1));
  second->RemovePoints(second->GetPointCloud()->GetPoints());
  ViewPointChange change;
  while (catalog->PopChange(change)) {
  }
  catalog->RemoveEmptyViews();
  EXPECT_EQ(catalog->FindView(b), nullptr);
  EXPECT_NE(catalog->FindView(a), nullptr);
  ASSERT_TRUE(catalog->PopChange(change));
  EXPECT_EQ(change.kind, kChangeViewRemoved);
  EXPECT_EQ(change.viewId, b);
  EXPECT_FALSE(catalog->PopChange(change));
  catalog->RemoveEmptyViews();  // nothing more to remove
  EXPECT_FALSE(catalog->PopChange(change));
}

TEST_F(GroupedViewsTest, BrightnessScalesWithinItsBoundsAndSyncFollowsThePoints) {
  auto catalog = NewCatalog();
  for (float b : {0.5f, 0.002f, 0.9f}) {
    ViewImageEntry e;
    e.imageId = 1000 + static_cast<int>(b * 1000);
    e.brightness = b;
    catalog->GetViewImages()->AddImageRef(4, e);
  }
  catalog->ScaleImageBrightness(0.4f);
  std::map<std::int32_t, float> brightness;
  catalog->GetViewImages()->GetBrightness(brightness);
  EXPECT_FLOAT_EQ(brightness.at(1500), 0.2f);
  EXPECT_FLOAT_EQ(brightness.at(1002), 0.001f);
  catalog->ScaleImageBrightness(10.0f);
  catalog->GetViewImages()->GetBrightness(brightness);
  EXPECT_FLOAT_EQ(brightness.at(1900), 1.0f);
  catalog->GetViewImages()->Clear();

  EXPECT_FALSE(catalog->HasChangedSinceSync());
  std::int32_t id = -1;
  catalog->CreateSingleView(id)->InsertPoint(Point(0, 0, 0, 0, 0, 1));
  EXPECT_TRUE(catalog->HasChangedSinceSync());
  catalog->SetSyncedPointCount(1);
  EXPECT_FALSE(catalog->HasChangedSinceSync());
  EXPECT_FALSE(catalog->Write("", 0));  // the catalog file is not there yet
}

// A catalog whose region step empties every frame (a hybrid catalog without circles):
// no view takes the frame and nothing is touched, yet the frame counts as placed, so
// the engine never clears and rescans for it.
class DroppingCatalog : public GroupedViews {
 public:
  using GroupedViews::GroupedViews;
  void DropLockedFramePoints(PtCloud& frameCloud, const Matrix4x4&) override { frameCloud.Clear(); }
};

TEST_F(GroupedViewsTest, FramesThatLoseEveryPointArePlacedWithoutAView) {
  DroppingCatalog catalog(3, nullptr, &points_, &features_, &parameters_, "");
  for (int k = 0; k < 3; ++k) {
    SyntheticFrame f = Frame(static_cast<std::size_t>(k));
    Matrix4x4 pose;
    pose[3] = 9.0f;
    EXPECT_TRUE(Scan(catalog, f, k, &pose)) << k;
    EXPECT_EQ(pose, Matrix4x4());
  }
  EXPECT_TRUE(catalog.Views().empty());
  EXPECT_EQ(catalog.GetScanCount(), 4);
  EXPECT_EQ(catalog.GetViewCloud()->GetCloud().GetPointCount(), 0);
}

// A short scan along the row: every frame registers near its true pose, views take at
// most the configured number of frames, and the fused points lie on the surface.
TEST_F(GroupedViewsTest, ShortScanFollowsTheTruth) {
  auto catalog = NewCatalog();
  const std::vector<Matrix4x4> path = ScanPath();
  const int frames = 16;
  float worstMm = 0.0f, worstDeg = 0.0f;
  for (int k = 0; k < frames; ++k) {
    SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(Scan(*catalog, f, k, &pose)) << k;
    const scanharness::PoseError e = scanharness::ComparePose(pose, path[0], path[static_cast<std::size_t>(k)]);
    worstMm = std::max(worstMm, e.translation);
    worstDeg = std::max(worstDeg, e.degrees);
  }
  // Measured: 2.9e-4 mm and 1.3e-3 degrees (16 frames in 6 views).
  EXPECT_LT(worstMm, 2e-3f);
  EXPECT_LT(worstDeg, 5e-3f);
  for (const auto& [index, view] : catalog->Views()) EXPECT_LE(view->FrameCount(), 10);
  PtCloud exported(PointCloudParameters{});
  catalog->ExportViewPoints(exported, false, 0, false);
  EXPECT_GE(scanharness::ShareNearSurface(ScanSurface(), path[0], exported, 0.05f), 0.99f);
  // Every edge (a, b) carries a's coordinates into b's: inverse(pose b) x pose a.
  ASSERT_GT(catalog->GetMatchGraph()->Nodes().size(), 0u);
  for (const auto& [a, edges] : catalog->GetMatchGraph()->Nodes())
    for (const auto& [b, r] : edges) {
      Matrix4x4 expected = *catalog->FindView(b)->GetPose();
      expected.Invert();
      expected.Multiply(*catalog->FindView(a)->GetPose());
      const scanharness::PoseError e = scanharness::ComparePose(r.pose, Matrix4x4(), expected);
      EXPECT_LT(e.translation, 0.01f) << a << " -> " << b;
    }
}

}  // namespace
}  // namespace quarra
