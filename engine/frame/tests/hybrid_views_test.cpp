// Restorative catalogs: the frame cut, the circles set on a hybrid catalog, the change
// filter, and a restorative copy's synchronisation with its base and its cache file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <set>

#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/Circles.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/CatalogManagment.h"
#include "engine/frame/HybirdViews.h"
#include "engine/frame/tests/support/TempFolder.h"

namespace quarra {
namespace {

CircleRegion3D Circle(float cx, float cy, float squaredRadius) {
  return testing::PlaneCircle(cx, cy, squaredRadius);
}

Point At(float x, float y) { return Point(x, y, 0.0f, 0.0f, 0.0f, 1.0f); }

class HybirdViewsTest : public ::testing::Test {
 protected:
  HybirdViews& Hybrid() { return *dynamic_cast<HybirdViews*>(catalogs_.CreateCatalog(3)); }
  SingleView* NewView(GroupedViews& catalog, std::int32_t& index, std::initializer_list<Point> points) {
    SingleView* view = catalog.CreateSingleView(index);
    for (const Point& p : points) view->InsertPoint(p);
    return view;
  }
  std::vector<ViewPointChange> Drain(GroupedViews& catalog) {
    std::vector<ViewPointChange> out;
    ViewPointChange c;
    while (catalog.PopChange(c)) out.push_back(c);
    return out;
  }

  testing::LogCapture log_;
  CatalogManagment catalogs_{&SystemParameters::Instance()};
};

// The inside points lie on a 0.1 grid near the origin, within the circle of radius 20;
// ten more lie far outside.
TEST_F(HybirdViewsTest, FrameCutKeepsSmallInsideSetsWholeAndDropsFramesThatMissTheCircles) {
  struct Case {
    const char* name;
    bool circles;
    int inside;
    int expected;
  } cases[] = {
      {"no circles set", false, 100, 0},
      {"nothing inside", true, 0, 0},
      {"4500 inside: fused whole", true, 4500, 4510},
      {"4501 inside: only those", true, 4501, 4501},
  };
  for (const Case& c : cases) {
    HybirdViews catalog(3, &SystemParameters::Instance(), catalogs_.CreateCatalog(0)->PointCloudParametersBlock(),
                        catalogs_.CreateCatalog(0)->FeatureParametersBlock(),
                        catalogs_.CreateCatalog(0)->ParametersBlock(), {});
    if (c.circles) ASSERT_TRUE(catalog.SetRestorativeRegions({Circle(0.0f, 0.0f, 400.0f)}));
    PtCloud frame(PtCloudParameters{0.05f, 5});
    for (int i = 0; i < c.inside; ++i) frame.Insert(At(0.1f * (i % 100), 0.1f * (i / 100)));
    for (int i = 0; i < 10; ++i) frame.Insert(At(100.0f + i, 0.0f));
    catalog.DropLockedFramePoints(frame, Matrix4x4());
    EXPECT_EQ(frame.GetPointCount(), c.expected) << c.name;
    for (const Point* p : frame.GetPoints())
      if (c.inside > HybirdViews::kWholeFrameInsideLimit) EXPECT_LT(p->x, 50.0f) << c.name;
  }
}

TEST_F(HybirdViewsTest, CirclesStripAndFreezeTheViewsOfAHybridCatalog) {
  // Away from the origin, where a removal's zero value would lie inside.
  auto A = [](float x, float y) { return At(x + 20.0f, y); };
  HybirdViews& catalog = Hybrid();
  std::int32_t mixed = -1, insideOnly = -1;
  SingleView* kept = NewView(catalog, mixed, {A(0.0f, 0.0f), A(0.5f, 0.0f), A(5.0f, 0.0f), A(6.0f, 0.0f)});
  NewView(catalog, insideOnly, {A(0.2f, 0.2f)});
  Drain(catalog);  // the reset and the additions before the circles

  ASSERT_TRUE(catalog.SetRestorativeRegions({Circle(20.0f, 0.0f, 1.0f)}));
  EXPECT_EQ(kept->GetPointCloud()->GetPointCount(), 2);
  EXPECT_EQ(catalog.FindView(insideOnly), nullptr);
  EXPECT_EQ(catalog.LockedViewIds(), (std::list<std::int32_t>{mixed}));
  EXPECT_TRUE(kept->IsPoseLocked());

  catalog.SetLockedRegions({});
  catalog.ClearLockedRegions();
  EXPECT_TRUE(kept->IsPoseLocked()) << "the frozen views stay locked";

  EXPECT_FALSE(catalog.SetRestorativeRegions({Circle(70.0f, 0.0f, 1.0f)}));
  EXPECT_EQ(log_.Count("HybirdViews: Restorative region is already set"), 1);
  ASSERT_EQ(catalog.RestorativeCircles().size(), 1u);
  EXPECT_EQ(catalog.RestorativeCircles()[0].cx, 20.0f);

  // What the live mesh hears: removals and the removed view, whatever their place.
  std::set<int> kinds;
  bool removedView = false;
  for (const ViewPointChange& c : Drain(catalog)) {
    kinds.insert(c.kind);
    if (c.kind == kChangeViewRemoved && c.viewId == insideOnly) removedView = true;
  }
  EXPECT_TRUE(kinds.count(kStatusRemoved));
  EXPECT_TRUE(removedView);

  // A new view: only its inside points pass; a removal outside passes too.
  std::int32_t fresh = -1;
  SingleView* added = NewView(catalog, fresh, {A(0.3f, 0.0f), A(8.0f, 0.0f)});
  std::vector<ViewPointChange> changes = Drain(catalog);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].kind, kStatusRemoved);
  EXPECT_NEAR(changes[0].value.x, 20.3f, 1e-5f);
  Point* outside = nullptr;
  for (Point* p : added->GetPointCloud()->GetPoints())
    if (p->x > 27.0f) outside = p;
  ASSERT_NE(outside, nullptr);
  ASSERT_TRUE(added->RemovePoint(outside));
  changes = Drain(catalog);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, kStatusRemoved);

  EXPECT_TRUE(catalog.IsPointLocked(A(8.0f, 0.0f), Matrix4x4()));
  EXPECT_FALSE(catalog.IsPointLocked(A(0.3f, 0.0f), Matrix4x4()));
}

// The trim leaves inside points only, and only in unlocked views that touch a circle.
TEST_F(HybirdViewsTest, TrimKeepsTheInsidePointsOfUnlockedViewsTouchingTheCircles) {
  HybirdViews& catalog = Hybrid();
  std::int32_t frozen = -1, touching = -1, away = -1;
  SingleView* locked = NewView(catalog, frozen, {At(0.5f, 0.0f), At(5.0f, 0.0f)});
  ASSERT_TRUE(catalog.SetRestorativeRegions({Circle(0.0f, 0.0f, 1.0f)}));
  SingleView* trimmed = NewView(catalog, touching, {At(0.0f, 0.0f), At(0.3f, 0.0f), At(5.0f, 0.0f)});
  SingleView* left = NewView(catalog, away, {At(30.0f, 0.0f), At(31.0f, 0.0f)});
  std::int32_t pinnedIndex = -1;
  SingleView* pinned = NewView(catalog, pinnedIndex, {At(0.1f, 0.1f), At(6.0f, 0.0f)});
  pinned->SetPoseLocked(true);
  catalog.ForceViewOptimize();
  EXPECT_EQ(pinned->GetPointCloud()->GetPointCount(), 2);
  EXPECT_EQ(trimmed->GetPointCloud()->GetPointCount(), 2);
  for (const Point* p : trimmed->GetPointCloud()->GetPoints()) EXPECT_LT(p->x, 1.0f);
  EXPECT_EQ(left->GetPointCloud()->GetPointCount(), 2);
  EXPECT_EQ(locked->GetPointCloud()->GetPointCount(), 1);  // its inside point went with the circles
}

class RestorativeCopyTest : public HybirdViewsTest {
 protected:
  void SetUp() override {
    base = catalogs_.CreateCatalog(0);
    view = NewView(*base, baseIndex, {At(0.0f, 0.0f), At(0.5f, 0.0f), At(3.0f, 0.0f), At(6.0f, 0.0f)});
    base->GetViewCloud()->Insert(At(0.2f, 0.0f), baseIndex);
    base->GetViewCloud()->Insert(At(1.0f, 0.0f), baseIndex);
    ViewImageEntry entry;
    entry.imageId = 4242;
    base->GetViewImages()->AddImageRef(baseIndex, entry);
    copy = dynamic_cast<HybirdViews*>(catalogs_.CreateRestorativeCatalog(3, 0));
    ASSERT_NE(copy, nullptr);
  }
  std::set<float> CopiedViewPointsX(std::int32_t index) {
    std::list<Point> points;
    copy->GetViewCloud()->GetViewPoints(index, points);
    std::set<float> xs;
    for (const Point& p : points) xs.insert(p.x);
    return xs;
  }

  GroupedViews* base = nullptr;
  SingleView* view = nullptr;
  std::int32_t baseIndex = -1;
  HybirdViews* copy = nullptr;
};

// View points near the rim stay with the base: the circle shrinks by 1.5, and one of
// radius 1.5 or less holds back nothing.
TEST_F(RestorativeCopyTest, SyncMirrorsTheBaseViewsAndCopiesTheViewPointsOutsideTheShrunkCircles) {
  struct Case {
    float squaredRadius;
    std::set<float> copied;
  } cases[] = {{4.0f, {1.0f}}, {1.0f, {0.2f, 1.0f}}, {2.25f, {0.2f, 1.0f}}};
  for (const Case& c : cases) {
    copy = dynamic_cast<HybirdViews*>(catalogs_.CreateRestorativeCatalog(3 + static_cast<int>(c.squaredRadius), 0));
    ASSERT_TRUE(copy->SetRestorativeRegions({Circle(0.0f, 0.0f, c.squaredRadius)}));
    copy->Sync();
    ASSERT_EQ(copy->ThinViewIndex().size(), 1u);
    const std::int32_t thin = copy->ThinViewIndex().at(baseIndex);
    EXPECT_NEAR(*CopiedViewPointsX(thin).begin(), *c.copied.begin(), 1e-5f) << c.squaredRadius;
    EXPECT_EQ(CopiedViewPointsX(thin).size(), c.copied.size()) << c.squaredRadius;
  }
}

TEST_F(RestorativeCopyTest, SyncFollowsTheBaseAndTheCopyReportsNothingOfIt) {
  ASSERT_TRUE(copy->SetRestorativeRegions({Circle(0.0f, 0.0f, 4.0f)}));
  copy->Sync();
  ASSERT_EQ(copy->ThinViewIndex().size(), 1u);
  const std::int32_t thin = copy->ThinViewIndex().at(baseIndex);
  auto* mirror = dynamic_cast<ThinView*>(copy->FindView(thin));
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->Source(), view);
  EXPECT_EQ(copy->GetViewImages()->Entries().at(thin).at(0).imageId, 4242);
  EXPECT_TRUE(Drain(*copy).empty()) << "no reset first, and thin views report nothing";

  const std::size_t viewsBefore = copy->Views().size();
  copy->Sync();
  EXPECT_EQ(copy->Views().size(), viewsBefore);
  EXPECT_EQ(copy->ThinViewIndex().at(baseIndex), thin);
  EXPECT_EQ(log_.Count("HybirdViews: Syncing restorative views"), 2);

  // A base view without points is not mirrored until it has some.
  std::int32_t emptyIndex = -1;
  SingleView* later = base->CreateSingleView(emptyIndex);
  copy->Sync();
  EXPECT_FALSE(copy->ThinViewIndex().count(emptyIndex));
  later->InsertPoint(At(9.0f, 9.0f));
  copy->Sync();
  EXPECT_TRUE(copy->ThinViewIndex().count(emptyIndex));

  // The base view goes: so do its thin view, view points, image references and the
  // image's files; another image's file stays.
  const std::filesystem::path dir = testing::MakeTempFolder("restorative_images");
  std::filesystem::create_directories(dir / "Cache");
  copy->GetViewImages()->SetDirectory(dir);
  for (const char* name : {"image_4242.tif", "weights_4242.tif", "image_4243.tif"})
    std::ofstream(dir / "Cache" / name) << "x";
  view->GetPointCloud()->Clear();
  base->RemoveEmptyViews();
  copy->Sync();
  EXPECT_FALSE(copy->ThinViewIndex().count(baseIndex));
  EXPECT_EQ(copy->FindView(thin), nullptr);
  EXPECT_TRUE(CopiedViewPointsX(thin).empty());
  EXPECT_FALSE(copy->GetViewImages()->Entries().count(thin));
  EXPECT_FALSE(std::filesystem::exists(dir / "Cache" / "image_4242.tif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Cache" / "weights_4242.tif"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Cache" / "image_4243.tif"));
  std::filesystem::remove_all(dir);
}

// The copy's own views export whole; thin views without their inside points.
TEST_F(RestorativeCopyTest, ThinViewsExportWithoutTheirInsidePoints) {
  ASSERT_TRUE(copy->SetRestorativeRegions({Circle(0.0f, 0.0f, 1.0f)}));
  copy->Sync();
  std::int32_t own = -1;
  SingleView* mine = NewView(*copy, own, {At(0.1f, 0.1f), At(7.0f, 0.0f)});
  mine->SetPoseLocked(true);
  std::vector<float> points, weights;
  std::vector<std::uint8_t> colours;
  copy->ExportPointArrays(points, colours, weights);
  std::set<float> xs;
  for (std::size_t i = 0; i < points.size(); i += 6) xs.insert(points[i]);
  EXPECT_EQ(xs, (std::set<float>{0.1f, 3.0f, 6.0f, 7.0f}));
  EXPECT_EQ(weights.size(), 4u);
}

// Circles are not saved: the file holds the thin views' points outside them, read back
// as plain views of a catalog without circles.
TEST_F(RestorativeCopyTest, WrittenAndReadBackTheCopyKeepsThePointsOutsideTheCircles) {
  ASSERT_TRUE(copy->SetRestorativeRegions({Circle(0.0f, 0.0f, 1.0f)}));
  copy->Sync();
  std::int32_t own = -1;
  NewView(*copy, own, {At(0.1f, 0.1f)});
  const std::filesystem::path dir = testing::MakeTempFolder("hybrid_views");
  copy->SetRootFolder(dir);
  ASSERT_TRUE(copy->Write(dir, 3)) << ::testing::PrintToString(log_.Lines());

  HybirdViews back(3, &SystemParameters::Instance(), base->PointCloudParametersBlock(),
                   base->FeatureParametersBlock(), base->ParametersBlock(), dir);
  ASSERT_TRUE(back.Read(dir, 3));
  EXPECT_TRUE(back.RestorativeCircles().empty());
  std::set<float> xs;
  for (const auto& [index, v] : back.Views()) {
    EXPECT_EQ(dynamic_cast<ThinView*>(v.get()), nullptr);
    for (const Point* p : v->GetPointCloud()->GetPoints()) xs.insert(p->x);
  }
  EXPECT_EQ(xs.size(), 3u);  // 3 and 6 of the base, 0.1 of its own
  EXPECT_TRUE(xs.count(3.0f) && xs.count(6.0f));
  EXPECT_EQ(back.GetPointCount(), 3);

  // Circles set again on what was read: the catalog's own inside point goes too.
  ASSERT_TRUE(back.SetRestorativeRegions({Circle(0.0f, 0.0f, 1.0f)}));
  EXPECT_EQ(back.GetPointCount(), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarra
