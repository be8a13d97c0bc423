// The direction of jaw catalogs from their grouped views: the views seen through the
// direction adjustment's seam, and which catalog computes, copies or keeps a result.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/tests/support/SyntheticArch.h"
#include "engine/frame/BiteCatalogsOfEngine.h"
#include "engine/frame/CatalogDirection.h"

namespace quarra {
namespace {

// The arch's groups as views of the catalog, each with its camera record.
void Fill(GroupedViews& catalog, const testing::Arch& arch) {
  // The assertion below leaves only this function when it fails; the calling test goes on with a
  // partly filled catalog.
  for (const testing::ArchGroup& g : testing::SplitIntoGroups(arch)) {
    std::int32_t id = -1;
    SingleView* view = catalog.CreateSingleView(id);
    ASSERT_NE(view, nullptr);
    view->SetPose(g.pose);
    for (const Point& p : g.points) view->InsertPoint(p);
    ViewImageEntry entry;
    // Image ids differ between catalogs as long as the camera's view ids stay below 100: view 2 of
    // catalog 1 gets 5102, and view 2 of catalog 0 gets 5002.
    entry.imageId = 5000 + g.camera.viewId + 100 * catalog.GetCatalogId();
    entry.pose = g.camera.matrix;
    catalog.GetViewImages()->AddImageRef(id, entry);
  }
}

// Gives the angle between the arch's teeth direction, turned by t, and the z axis pointing to
// wantedZ, which is -1 for upper and 1 for lower jaws. Dividing by the length removes any scale:
// (0, 0, -2) with wantedZ -1 gives 2 / 2 = 1 and so 0 degrees. The clamp keeps a rounded value
// just above 1 from turning acos into NaN.
float TeethAngleDegrees(const Matrix4x4& t, const testing::Arch& arch, float wantedZ) {
  float d[3];
  t.TransformDirection(arch.teeth[0], arch.teeth[1], arch.teeth[2], d);
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return std::acos(std::clamp(d[2] * wantedZ / n, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

class CatalogDirectionTest : public ::testing::Test {
 protected:
  // The body runs while catalogs_ still exists, so Find can be used. The list holds the ids these
  // tests create; a test that uses another id has to add it here.
  ~CatalogDirectionTest() override {
    for (int id : {0, 1, 3, 4, 6})
      if (GroupedViews* c = catalogs_.Find(id)) c->GetViewImages()->Clear();
  }
  testing::LogCapture log_;
  // Declared after log_, so the catalogs are destroyed first and the log capture is still there
  // while they go.
  CatalogManagment catalogs_{&SystemParameters::Instance()};
};

TEST_F(CatalogDirectionTest, GroupedViewsGiveTheirViewsRecordsAndThinnedPoints) {
  const testing::Arch arch = testing::MakeArch(false, 25.0f, 37.0f, 60000);
  GroupedViews* upper = catalogs_.CreateCatalog(1);
  Fill(*upper, arch);
  const GroupedViewsArchSource source(*upper);
  const ArchViewSource::Groups groups = source.ViewGroups();
  const ArchViewSource::Registration records = source.RegistrationData();
  ASSERT_EQ(groups.size(), arch.rays.size());
  ASSERT_EQ(records.size(), arch.rays.size());
  for (const auto& [id, group] : groups) {
    EXPECT_EQ(group.pose, *upper->FindView(id)->GetPose());
    EXPECT_EQ(group.pointCount, upper->FindView(id)->GetPointCloud()->GetPointCount());
    EXPECT_FLOAT_EQ(group.cellSize, PointCloudParameters{}.pointSpacing);
    // Fill added one image entry for each view, so each view has exactly one record.
    ASSERT_EQ(records.at(id).size(), 1u);
  }
  // Every view's points, placed by the view's pose alone (no bite orientation).
  Matrix4x4 bite;
  bite.Translate(100.0f, 0.0f, 0.0f);
  upper->SetBiteOrientation(bite);
  // (A fine cloud: a few points may still share a cell.)
  PtCloud all(PtCloudParameters{0.01f, 5});
  source.InsertPoints(all, 0);
  EXPECT_NEAR(all.GetPointCount(), upper->GetPointCount(), 10);
  // A bite shift of 100 would take a point at x = 10 to 110, so a source that applied the
  // orientation fails here.
  for (const Point* p : all.GetPoints()) ASSERT_LT(std::fabs(p->x), 60.0f);
  PtCloud thinned(PtCloudParameters{0.01f, 5});
  source.InsertPoints(thinned, 10);
  int expected = 0;
  // One point in every 11 stays, counted anew in each view and rounded up: 25 points give (25 +
  // 10) / 11 = 3. The tolerance allows for points that share a cell.
  for (const auto& [id, group] : groups) expected += (group.pointCount + 10) / 11;
  EXPECT_NEAR(thinned.GetPointCount(), expected, 10);

  MeshDirectionAdjust adjust;
  Matrix4x4 t;
  float score = 0.0f;
  ASSERT_TRUE(adjust.Compute(1, &source, t, score));
  EXPECT_GT(score, 0.0f);
  EXPECT_LT(TeethAngleDegrees(t, arch, -1.0f), 1.0f);
}

TEST_F(CatalogDirectionTest, JawsComputeImplantCatalogsTakeTheirJawsResult) {
  const testing::Arch upperArch = testing::MakeArch(false, 25.0f, 37.0f, 60000);
  const testing::Arch lowerArch = testing::MakeArch(true, -15.0f, 10.0f, 60000);
  ComputeCatalogDirection(catalogs_, 1);  // no catalog: nothing happens
  ComputeCatalogDirection(catalogs_, 4);
  EXPECT_EQ(catalogs_.CountCatalogs(), 0);

  GroupedViews* implantUpper = catalogs_.CreateCatalog(4);
  ComputeCatalogDirection(catalogs_, 4);  // its jaw is missing
  EXPECT_EQ(implantUpper->GetDirectionScore(), 0.0f);

  GroupedViews* upper = catalogs_.CreateCatalog(1);
  Fill(*upper, upperArch);
  // The upper jaw has no result yet, so asking for the implant catalog has to start the
  // computation on catalog 1.
  ComputeCatalogDirection(catalogs_, 4);  // computed on the jaw, stored in both
  EXPECT_GT(upper->GetDirectionScore(), 0.0f);
  EXPECT_EQ(implantUpper->GetDirectionScore(), upper->GetDirectionScore());
  EXPECT_EQ(implantUpper->GetDirectionMatrix(), upper->GetDirectionMatrix());
  EXPECT_LT(TeethAngleDegrees(upper->GetDirectionMatrix(), upperArch, -1.0f), 1.0f);

  // A stored score above 0 is kept, in the jaw and in the implant catalog.
  Matrix4x4 marked;
  // No computation on this arch would give this matrix, so finding it again proves that the stored
  // result was used.
  marked[3] = 42.0f;
  upper->SetDirectionMatrix(marked);
  ComputeCatalogDirection(catalogs_, 1);
  EXPECT_EQ(upper->GetDirectionMatrix(), marked);
  // Score 0 makes the implant catalog ask again. The jaw's score is still above 0, so the marked
  // matrix is copied and not replaced by a new result.
  implantUpper->SetDirectionScore(0.0f);
  ComputeCatalogDirection(catalogs_, 4);  // the jaw's stored result is copied
  EXPECT_EQ(implantUpper->GetDirectionMatrix(), marked);

  GroupedViews* lower = catalogs_.CreateCatalog(0);
  Fill(*lower, lowerArch);
  GroupedViews* implantLower = catalogs_.CreateCatalog(3);
  // Here the jaw is computed first and its implant catalog asks afterwards, the reverse of the
  // upper pair above.
  ComputeCatalogDirection(catalogs_, 0);
  EXPECT_GT(lower->GetDirectionScore(), 0.0f);
  EXPECT_LT(TeethAngleDegrees(lower->GetDirectionMatrix(), lowerArch, 1.0f), 1.0f);
  ComputeCatalogDirection(catalogs_, 3);
  EXPECT_EQ(implantLower->GetDirectionMatrix(), lower->GetDirectionMatrix());

  // Other catalogs get the identity and score 0.
  GroupedViews* other = catalogs_.CreateCatalog(6);
  Fill(*other, upperArch);
  // The catalog has a full arch and a matrix that is not the identity, so the check below shows
  // that the matrix was really overwritten and not just left at its default.
  other->SetDirectionMatrix(marked);
  ComputeCatalogDirection(catalogs_, 6);
  EXPECT_EQ(other->GetDirectionMatrix(), Matrix4x4());
  EXPECT_EQ(other->GetDirectionScore(), 0.0f);
}

TEST_F(CatalogDirectionTest, TheBiteRegistrationStoresBothJawsDirections) {
  const testing::Arch upperArch = testing::MakeArch(false, 25.0f, 37.0f, 60000);
  const testing::Arch lowerArch = testing::MakeArch(true, -15.0f, 10.0f, 60000);
  Fill(*catalogs_.CreateCatalog(1), upperArch);
  Fill(*catalogs_.CreateCatalog(0), lowerArch);
  // Only the lower jaw gets an implant catalog. The registration has to work without one for the
  // upper jaw.
  GroupedViews* implant = catalogs_.CreateCatalog(3);
  BiteCatalogsOfEngine engine(catalogs_);
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  ASSERT_EQ(bite.ComputeDirectionsOnly(engine, upperOut, lowerOut), 3);
  EXPECT_LT(TeethAngleDegrees(upperOut, upperArch, -1.0f), 1.0f);
  EXPECT_LT(TeethAngleDegrees(lowerOut, lowerArch, 1.0f), 1.0f);
  // The matrices handed back and the ones stored in the catalogs must be the same, and the implant
  // catalog takes the lower jaw's matrix and score.
  EXPECT_EQ(catalogs_.Find(1)->GetDirectionMatrix(), upperOut);
  EXPECT_EQ(catalogs_.Find(0)->GetDirectionMatrix(), lowerOut);
  EXPECT_EQ(implant->GetDirectionMatrix(), lowerOut);
  EXPECT_EQ(implant->GetDirectionScore(), bite.lowerDirectionScore);
  EXPECT_GT(bite.upperDirectionScore, 0.0f);
  EXPECT_EQ(engine.DirectionViews(6), nullptr);
}

}  // namespace
}  // namespace quarra
