// A bite catalog registered onto an arch catalog of the same surface, scanned from
// another start: the known transform, the stored links and a second call without
// new work.
#include <gtest/gtest.h>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/GroupedViews.h"
#include "engine/registration/views/StartupTables.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;

class BiteRegistrationTest : public ::testing::Test {
 protected:
  BiteRegistrationTest() : points_(PointCloudParameters{}), features_(FeatureCloudParameters{}),
                           parameters_(GroupedViewsParameters{}) {}
  std::unique_ptr<GroupedViews> NewCatalog(int id) {
    return std::make_unique<GroupedViews>(id, nullptr, &points_, &features_, &parameters_, "");
  }
  void ScanFrames(GroupedViews& c, int from, int to) {
    const std::vector<Matrix4x4> path = ScanPath();
    for (int k = from; k < to; ++k) {
      scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
      Matrix4x4 pose;
      ASSERT_TRUE(c.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
    }
  }
  LockedRecord<PointCloudParameters> points_;
  LockedRecord<FeatureCloudParameters> features_;
  LockedRecord<GroupedViewsParameters> parameters_;
};

TEST_F(BiteRegistrationTest, KnownTransformStoredLinksAndNoSecondIcp) {
  auto arch = NewCatalog(1);
  auto bite = NewCatalog(101);
  ViewRegistration result{Matrix4x4(), 1.0f, 7};
  result.pose[3] = 5.0f;
  EXPECT_FALSE(bite->RegisterBiteToArch(*arch, result, -1));  // no bite views
  EXPECT_EQ(result.pose, Matrix4x4());
  EXPECT_EQ(result.inlierCount, 0);

  ScanFrames(*arch, 0, 12);
  ScanFrames(*bite, 5, 17);  // the bite catalog's coordinates are frame 5's ...
  ASSERT_GE(bite->Views().size(), 2u);
  // ... moved as a whole by g: no bite view stays at the identity.
  Matrix4x4 g;
  g.Translate(3.0f, -2.0f, 1.0f);
  g.Rotate(20.0f, 0, 0, 1);
  for (const auto& [index, view] : bite->Views()) {
    Matrix4x4 moved = g;
    moved.Multiply(*view->GetPose());
    view->SetPose(moved);
  }
  internal::ReseedViewMatchingRandomEngine(3);
  ASSERT_TRUE(bite->RegisterBiteToArch(*arch, result, -1));
  EXPECT_GT(result.inlierCount, 0);
  const std::vector<Matrix4x4> path = ScanPath();
  Matrix4x4 expected = path[0];
  expected.Invert();
  expected.Multiply(path[5]);
  Matrix4x4 back = g;
  back.Invert();
  expected.Multiply(back);
  const scanharness::PoseError e = scanharness::ComparePose(result.pose, Matrix4x4(), expected);
  // Measured: 3.5e-4 mm and 1.5e-3 degrees.
  EXPECT_LT(e.translation, 2e-3f);
  EXPECT_LT(e.degrees, 1e-2f);
  const std::int32_t runs = bite->GetBiteRefinementCount();
  EXPECT_GE(runs, 1);
  EXPECT_LE(runs, static_cast<std::int32_t>(bite->Views().size()));
  // Every bite view is linked to every arch view, found or failed.
  for (const auto& [j, view] : bite->Views())
    for (const auto& [u, archView] : arch->Views()) EXPECT_NE(bite->GetMatchGraph()->FindEdge(j, u), nullptr) << j << ' ' << u;

  // Nothing new: no ICP, the same transform from the stored links.
  ViewRegistration again;
  ASSERT_TRUE(bite->RegisterBiteToArch(*arch, again, -1));
  EXPECT_EQ(bite->GetBiteRefinementCount(), runs);
  EXPECT_EQ(again.inlierCount, result.inlierCount);
  EXPECT_EQ(again.rmsError, result.rmsError);
  const scanharness::PoseError d = scanharness::ComparePose(again.pose, Matrix4x4(), result.pose);
  EXPECT_LT(d.translation, 1e-4f);
}

}  // namespace
}  // namespace quarra
