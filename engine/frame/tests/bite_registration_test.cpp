// A bite catalog registered onto an arch catalog of the same surface, scanned from
// another start: the known transform, the stored links and a second call without
// new work. The bite registration over the engine's catalogs: two jaw catalogs
// scanned from two stretches of the surface and two bite catalogs spanning both; the
// jaws' relation comes out as the scan's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/bite/BiteConditioning.h"
#include "engine/finishing/tests/support/BiteScene.h"
#include "engine/frame/BiteCatalogsOfEngine.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/GroupedViews.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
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

class BiteRecognizeEngineTest : public ::testing::Test {
 protected:
  ~BiteRecognizeEngineTest() override {
    for (int id : {0, 1, 101, 102})
      if (GroupedViews* c = catalogs_.Find(id)) c->GetViewImages()->Clear();
  }
  // Frames from..to-1 of the scan path into a new catalog: its coordinates are those
  // of the first frame's camera.
  void Scan(int id, int from, int to) {
    GroupedViews* c = catalogs_.CreateCatalog(id);
    ASSERT_NE(c, nullptr);
    for (int k = from; k < to; ++k) {
      scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path_[static_cast<std::size_t>(k)]);
      Matrix4x4 pose;
      ASSERT_TRUE(c->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << id << ' ' << k;
    }
  }
  testing::LogCapture log_;
  CatalogManagment catalogs_{&SystemParameters::Instance()};
  const std::vector<Matrix4x4> path_ = ScanPath();
};

TEST_F(BiteRecognizeEngineTest, ScannedBitesGiveTheJawsRelationAndTheOpenBiteUpdateRepeatsIt) {
  Scan(1, 0, 12);    // "upper jaw"
  Scan(0, 16, 28);   // "lower jaw"
  Scan(101, 6, 20);  // bites over both
  Scan(102, 9, 23);
  const Matrix4x4 truth = Product(Inverse(path_[0]), path_[16]);  // lower to upper coordinates
  internal::ReseedViewMatchingRandomEngine(3);
  BiteCatalogsOfEngine seam(catalogs_);
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  ASSERT_EQ(bite.RunGlobalBite(seam, {101, 102}, upperOut, lowerOut, false), 3);
  const scanharness::PoseError e = scanharness::ComparePose(Product(Inverse(upperOut), lowerOut), Matrix4x4(), truth);
  // Measured: 5.1e-4 mm and 0.011 degrees.
  EXPECT_LT(e.translation, 3e-3f);
  EXPECT_LT(e.degrees, 0.05f);
  EXPECT_EQ(catalogs_.Find(1)->GetRegistrationMatrix(), Matrix4x4());
  const scanharness::PoseError stored =
      scanharness::ComparePose(catalogs_.Find(0)->GetRegistrationMatrix(), Matrix4x4(), truth);
  EXPECT_LT(stored.translation, 3e-3f);
  // Each bite's pose maps it into the upper jaw: its first frame's camera there.
  const scanharness::PoseError biteError =
      scanharness::ComparePose(catalogs_.Find(101)->GetRegistrationMatrix(), Matrix4x4(),
                               Product(Inverse(path_[0]), path_[6]));
  EXPECT_LT(biteError.translation, 3e-3f);  // measured 3.8e-4
  // The bite cloud: the bite views that match the jaws best, placed by the bite's pose
  // onto the surface as the upper jaw sees it.
  PtCloud cloud(PtCloudParameters{0.05f, 5});
  bite.FillBiteCloud(cloud, true, seam, 101);
  EXPECT_GT(cloud.GetPointCount(), 1000);
  EXPECT_GT(scanharness::ShareNearSurface(ScanSurface(), path_[0], cloud, 0.02f), 0.99f);

  // The open-bite update with identity hand-overs gives the same relation and puts the
  // recorded poses back.
  BiteConditioning conditioning(seam, bite);
  for (int id : {0, 1, 101, 102}) conditioning.SetBiteMatrix(Matrix4x4(), id);
  catalogs_.Find(0)->SetRegistrationMatrix(Matrix4x4());
  conditioning.SetBiteMatrix(Matrix4x4(), 0);
  Matrix4x4 a, b;
  ASSERT_TRUE(conditioning.UpdateOpenBite({101, 102}, a, b));
  const scanharness::PoseError open = scanharness::ComparePose(Product(Inverse(a), b), Matrix4x4(), truth);
  EXPECT_LT(open.translation, 3e-3f);
  EXPECT_LT(open.degrees, 0.05f);
  EXPECT_EQ(catalogs_.Find(0)->GetRegistrationMatrix(), Matrix4x4()) << "recorded pose back";
}


// The four bite exports on an engine holding the scanned catalogs.
TEST(BiteExports, RegistrationAdjustmentAndOpenBiteUpdateThroughTheCInterface) {
  const std::filesystem::path root = testing::MakeTempFolder("bite_exports");
  testing::WriteCalibration(root);
  ASSERT_EQ(KXInitialize(root.c_str(), "1.5", true), 1);
  {
    std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
    const std::vector<Matrix4x4> path = ScanPath();
    auto scan = [&](int id, int from, int to) {
      GroupedViews* c = engine->Catalogs().CreateCatalog(id);
      ASSERT_NE(c, nullptr);
      for (int k = from; k < to; ++k) {
        scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
        Matrix4x4 pose;
        ASSERT_TRUE(c->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr));
      }
    };
    scan(1, 0, 12);
    scan(0, 16, 28);
    scan(101, 6, 20);
    scan(102, 9, 23);
    const Matrix4x4 truth = Product(Inverse(path[0]), path[16]);
    internal::ReseedViewMatchingRandomEngine(3);
    auto relation = [](const float* a, const float* b) { return Product(Inverse(Matrix4x4(a)), Matrix4x4(b)); };

    // Bad arguments, and bite ids without the quick registration: 0, identities out.
    // Room for three bite poses: only the first is ever written.
    float a[16], b[16], poses[48], m[16];
    a[3] = b[3] = 9.0f;
    std::fill(std::begin(poses), std::end(poses), 7.0f);
    const int list[] = {0, 1, 101};
    EXPECT_EQ(KXBiteRecognize(list, -1, poses, a, b, true, true), 0);
    EXPECT_EQ(a[3], 9.0f);
    EXPECT_EQ(KXBiteRecognize(list, 3, poses, a, b, false, true), 0);
    EXPECT_EQ(Matrix4x4(a), Matrix4x4());
    EXPECT_EQ(Matrix4x4(b), Matrix4x4());
    EXPECT_EQ(poses[0], 7.0f) << "no bite pose without the real-time registration";
    const int bites[] = {101, 102};
    EXPECT_FALSE(KXGetOpenBiteUpdateMatrix(nullptr, 2, m));
    EXPECT_FALSE(KXGetOpenBiteUpdateMatrix(bites, 2, nullptr));
    EXPECT_FALSE(KXGetInteractiveBiteAdjustmentMatrix(nullptr, b, nullptr, 0));

    // The quick registration of the first bite: both jaws, their relation.
    ASSERT_EQ(KXBiteRecognize(list, 3, poses, a, b, true, false), 3);
    scanharness::PoseError e = scanharness::ComparePose(relation(a, b), Matrix4x4(), truth);
    EXPECT_LT(e.translation, 3e-3f);
    EXPECT_LT(e.degrees, 0.05f);
    // The one bite pose: the bite catalog as registered, shown the way the upper jaw is.
    e = scanharness::ComparePose(Matrix4x4(poses), Matrix4x4(),
                                 Product(Matrix4x4(a), engine->Catalogs().Find(101)->GetRegistrationMatrix()));
    EXPECT_LT(e.translation, 1e-4f);
    EXPECT_LT(e.degrees, 1e-3f);
    EXPECT_EQ(poses[16], 7.0f) << "one bite pose copied";

    // No bite catalog listed: the whole-bite path (3: both jaws' directions computed),
    // the directions out and stored (identities on this scene); the bite pose is the
    // identity.
    const int jaws[] = {0, 1};
    EXPECT_EQ(KXBiteRecognize(jaws, 2, poses, a, b, true, false), 3);
    EXPECT_EQ(Matrix4x4(a), engine->Catalogs().Find(1)->GetDirectionMatrix());
    EXPECT_EQ(Matrix4x4(b), engine->Catalogs().Find(0)->GetDirectionMatrix());
    EXPECT_EQ(Matrix4x4(poses), Matrix4x4());

    // The open-bite update with no hand-over recorded: the relation, poses as they were.
    const Matrix4x4 lowerBefore = engine->Catalogs().Find(0)->GetRegistrationMatrix();
    engine->Bite().conditioning->SetBiteMatrix(Matrix4x4(), 0);
    engine->Bite().conditioning->SetBiteMatrix(Matrix4x4(), 1);
    ASSERT_TRUE(KXGetOpenBiteUpdateMatrix(bites, 2, m));
    e = scanharness::ComparePose(Matrix4x4(m), Matrix4x4(), truth);
    EXPECT_LT(e.translation, 3e-3f);
    EXPECT_LT(e.degrees, 0.05f);
    EXPECT_EQ(engine->Catalogs().Find(0)->GetRegistrationMatrix(), lowerBefore);
    // The lower jaw handed over under that relation: both corrections are equal and the
    // update is the identity.
    engine->Bite().conditioning->SetBiteMatrix(Matrix4x4(m), 0);
    float same[16];
    ASSERT_TRUE(KXGetOpenBiteUpdateMatrix(bites, 2, same));
    e = scanharness::ComparePose(Matrix4x4(same), Matrix4x4(), Matrix4x4());
    // Measured: 1e-6 mm, 1e-7 degrees.
    EXPECT_LT(e.translation, 1e-4f);
    EXPECT_LT(e.degrees, 1e-3f);
    engine->Bite().conditioning->SetBiteMatrix(Matrix4x4(), 0);

    // The interactive adjustment: corrections (R · new pose) · inverse(hand-over), the
    // new poses kept; the reset puts the recorded ones back.
    const KXBitePoint none[] = {{7, 0.0f, 0.0f, 0.0f}};
    ASSERT_TRUE(KXGetInteractiveBiteAdjustmentMatrix(a, b, none, 1));
    const Matrix4x4 r = engine->Catalogs().GetJawFrame();
    EXPECT_EQ(Matrix4x4(b), Product(r, engine->Catalogs().Find(0)->GetRegistrationMatrix()));
    EXPECT_EQ(Matrix4x4(a), Product(r, engine->Catalogs().Find(1)->GetRegistrationMatrix()));
    EXPECT_EQ(engine->Catalogs().Find(1)->GetRegistrationMatrix(), Matrix4x4());
    KXResetInteractiveBiteAdjustment();
    EXPECT_EQ(engine->Catalogs().Find(0)->GetRegistrationMatrix(), lowerBefore);
    for (int id : {0, 1, 101, 102}) engine->Catalogs().Find(id)->GetViewImages()->Clear();
  }
  KXRelease();
  ShutdownLoggingForTesting();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quarra
