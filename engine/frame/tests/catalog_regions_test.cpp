// Locked and enabled regions of a catalog and the point edits that respect them, on
// small hand-made views and on harness frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/CatalogRegions.h"
#include "engine/frame/GroupedViews.h"
#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/frame/tests/support/CatalogFixtures.h"
#include "engine/registration/views/FloatingMeshCut.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

// The outline [x0, x1] x [y0, y1] of the catalog's x-y plane.
PolygonRegion3D Box(float x0, float x1, float y0, float y1, bool exclusive) {
  PolygonRegion3D r;
  r.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  r.exclusive = exclusive;
  return r;
}

Matrix4x4 Shift(float x) {
  Matrix4x4 m;
  m.Translate(x, 0.0f, 0.0f);
  return m;
}

class CatalogRegionsTest : public ::testing::Test {
 protected:
  CatalogRegionsTest() : points_(PointCloudParameters{}), features_(FeatureCloudParameters{}),
                         parameters_(GroupedViewsParameters{}) {}
  std::unique_ptr<GroupedViews> NewCatalog() {
    return std::make_unique<GroupedViews>(0, nullptr, &points_, &features_, &parameters_, "");
  }
  // A view at `pose` holding a 0.1-spaced patch x in [0, 10), y in [0, 2) of its own plane.
  static SingleView* AddPatch(GroupedViews& c, const Matrix4x4& pose, std::int32_t& index) {
    SingleView* view = c.CreateSingleView(index);
    view->SetPose(pose);
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 20; ++j) view->InsertPoint(Point(0.1f * i + 0.05f, 0.1f * j + 0.05f, 0.0f, 0, 0, 1));
    return view;
  }
  LockedRecord<PointCloudParameters> points_;
  LockedRecord<FeatureCloudParameters> features_;
  LockedRecord<GroupedViewsParameters> parameters_;
};

TEST_F(CatalogRegionsTest, LockFollowsTheRegionListAndAnEmptyListLocksNothing) {
  auto catalog = NewCatalog();
  std::int32_t a = -1, b = -1;
  SingleView* inside = AddPatch(*catalog, Shift(1.0f), a);
  SingleView* outside = AddPatch(*catalog, Shift(30.0f), b);
  catalog->SetLockedRegions({Box(0, 5, -1, 1, false)});
  EXPECT_TRUE(inside->IsPoseLocked());
  EXPECT_FALSE(outside->IsPoseLocked());
  // The point is tested where the pose puts it.
  EXPECT_TRUE(catalog->IsPointLocked(Point(0.5f, 0.0f, 0.0f), Shift(1.0f)));
  EXPECT_FALSE(catalog->IsPointLocked(Point(0.5f, 0.0f, 0.0f), Shift(10.0f)));
  // An exclusive first region locks what lies outside it.
  catalog->SetLockedRegions({Box(0, 5, -1, 1, true)});
  EXPECT_FALSE(inside->IsPoseLocked());
  EXPECT_TRUE(outside->IsPoseLocked());

  catalog->SetLockedRegions({});
  EXPECT_FALSE(inside->IsPoseLocked());
  EXPECT_FALSE(outside->IsPoseLocked());
  for (float x : {-50.0f, 0.5f, 3.0f, 31.0f}) EXPECT_FALSE(catalog->IsPointLocked(Point(x, 0, 0), Matrix4x4())) << x;
}

TEST_F(CatalogRegionsTest, LockedFramePointsLeaveTheFrame) {
  struct Case {
    const char* name;
    float x0, x1;
    int left;
  };
  // Frame points at x = 0.5 .. 9.5 (ten), moved by +1 before the test.
  const Case cases[] = {{"none inside", 20, 30, 10}, {"some inside", 0, 5.9f, 5}, {"all inside", -5, 50, 0}};
  auto catalog = NewCatalog();
  for (const Case& c : cases) {
    catalog->SetLockedRegions({Box(c.x0, c.x1, -1, 1, false)});
    PtCloud frame(PointCloudParameters{});
    for (int i = 0; i < 10; ++i) frame.Insert(Point(i + 0.5f, 0, 0, 0, 0, 1));
    catalog->DropLockedFramePoints(frame, Shift(1.0f));
    EXPECT_EQ(frame.GetPointCount(), c.left) << c.name;
    for (Point* p : frame.GetPoints()) EXPECT_FALSE(catalog->IsPointLocked(*p, Shift(1.0f))) << c.name;
  }
  catalog->ClearLockedRegions();
  PtCloud frame(PointCloudParameters{});
  frame.Insert(Point(0, 0, 0));
  catalog->DropLockedFramePoints(frame, Matrix4x4());
  EXPECT_EQ(frame.GetPointCount(), 1);  // no lock, nothing dropped
}

// A frame of the scanned area under a lock over all of it adds nothing to the catalog.
TEST_F(CatalogRegionsTest, FrameWhollyInsideALockIsNotFused) {
  auto catalog = NewCatalog();
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  scanharness::SyntheticFrame first = scanharness::RenderFrame(scanharness::ScanSurface(), path[0]);
  Matrix4x4 pose;
  ASSERT_TRUE(catalog->Scan(0, first.points.get(), first.features.get(), &pose, nullptr, nullptr, nullptr));
  const std::int32_t points = catalog->GetPointCount();
  const std::size_t views = catalog->Views().size();
  catalog->SetLockedRegions({Box(-100, 100, -100, 100, false)});
  for (const auto& [index, view] : catalog->Views()) EXPECT_TRUE(view->IsPoseLocked());
  scanharness::SyntheticFrame next = scanharness::RenderFrame(scanharness::ScanSurface(), path[1]);
  EXPECT_TRUE(catalog->Scan(1, next.points.get(), next.features.get(), &pose, nullptr, nullptr, nullptr));
  EXPECT_EQ(next.points->GetPointCount(), 0);
  EXPECT_EQ(catalog->GetPointCount(), points);
  EXPECT_EQ(catalog->Views().size(), views);
}

TEST_F(CatalogRegionsTest, PointEditsKeepLockedPointsAndDropTheRefineResult) {
  auto catalog = NewCatalog();
  std::int32_t a = -1;
  SingleView* view = AddPatch(*catalog, Shift(0.0f), a);
  const std::int32_t all = view->GetPointCloud()->GetPointCount();
  catalog->GetRefinementPack()->SetRefinedMesh(testing::OneTriangle(0.0f));

  // Every point locked: nothing goes and the refined mesh stays.
  catalog->SetLockedRegions({Box(-1, 11, -1, 3, false)});
  std::vector<Point*> list = view->GetPointCloud()->GetPoints();
  std::vector<Point> removed;
  EXPECT_EQ(catalog->RemoveViewPoints(a, list, &removed), 0);
  EXPECT_EQ(view->GetPointCloud()->GetPointCount(), all);
  EXPECT_NE(catalog->GetRefinedMesh(), nullptr);
  EXPECT_FALSE(catalog->RemoveViewPoint(view, view->GetPointCloud()->GetPoints().front()));
  EXPECT_NE(catalog->GetRefinedMesh(), nullptr);
  EXPECT_EQ(catalog->RemoveViewPoints(a + 1000, list, nullptr), 0);  // no such view

  // The left half locked: the right half goes, copied out in list order.
  catalog->SetLockedRegions({Box(-1, 5, -1, 3, false)});
  list = view->GetPointCloud()->GetPoints();
  std::vector<Point> expected;
  for (const Point* p : list)
    if (p->x > 5.0f) expected.push_back(*p);
  EXPECT_EQ(catalog->RemoveViewPoints(a, list, &removed), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(catalog->GetRefinedMesh(), nullptr);
  ASSERT_EQ(removed.size(), expected.size());
  for (std::size_t i = 0; i < removed.size(); ++i) EXPECT_EQ(removed[i].x, expected[i].x) << i;
  EXPECT_EQ(view->GetPointCloud()->GetPointCount(), all - static_cast<std::int32_t>(expected.size()));
  for (Point* p : view->GetPointCloud()->GetPoints()) EXPECT_LT(p->x, 5.0f);

  // A free point goes; an inserted point drops a new refine result.
  catalog->ClearLockedRegions();
  catalog->GetRefinementPack()->SetRefinedMesh(testing::OneTriangle(0.0f));
  EXPECT_TRUE(catalog->RemoveViewPoint(view, view->GetPointCloud()->GetPoints().front()));
  EXPECT_EQ(catalog->GetRefinedMesh(), nullptr);
  catalog->GetRefinementPack()->SetRefinedMesh(testing::OneTriangle(0.0f));
  EXPECT_TRUE(catalog->InsertViewPoint(view, Point(20, 20, 0, 0, 0, 1)));
  EXPECT_EQ(catalog->GetRefinedMesh(), nullptr);
  EXPECT_EQ(view->GetPointCloud()->GetPointCount(), all - static_cast<std::int32_t>(expected.size()));
}

// Two regions, each selecting (exclusive: the inside) a part of a different view.
TEST_F(CatalogRegionsTest, EnabledRegionsMakeOneLockedViewPerRegion) {
  auto catalog = NewCatalog();
  std::int32_t a = -1, b = -1, c = -1;
  AddPatch(*catalog, Shift(0.0f), a);    // catalog x in [0, 10)
  Matrix4x4 turned = Shift(20.0f);
  turned.Rotate(180.0f, 1, 0, 0);         // [20, 30), y negated, normals down
  AddPatch(*catalog, turned, b);
  SingleView* untouched = AddPatch(*catalog, Shift(50.0f), c);
  const std::vector<PolygonRegion3D> regions = {Box(2, 4, -1, 3, true), Box(21, 25, -3, 1, true)};
  const std::set<std::int32_t> before = {a, b, c};
  catalog->SetEnabledRegions(regions);

  std::vector<std::int32_t> made;
  for (const auto& [index, view] : catalog->Views())
    if (!before.count(index)) made.push_back(index);
  ASSERT_EQ(made.size(), 2u);
  const std::int32_t contributor[2] = {a, b};
  const float lo[2] = {2, 21}, hi[2] = {4, 25};
  for (int r = 0; r < 2; ++r) {
    SingleView* v = catalog->FindView(made[r]);
    EXPECT_EQ(*v->GetPose(), Matrix4x4());
    EXPECT_TRUE(v->IsPoseLocked());
    EXPECT_TRUE(v->IsEnabled()) << r;
    // 20 columns x 20 rows lie inside each box.
    const std::int32_t count = v->GetPointCloud()->GetPointCount();
    EXPECT_EQ(count, (hi[r] - lo[r]) * 10 * 20) << r;
    for (Point* p : v->GetPointCloud()->GetPoints()) {
      EXPECT_NEAR(p->nz, r == 0 ? 1.0f : -1.0f, 1e-5f);  // normals turned with the view
      EXPECT_GT(p->x, lo[r]);
      EXPECT_LT(p->x, hi[r]);
    }
    EXPECT_GT(v->GetFeatureCloud()->GetPointCount(), 0);
    // Linked to the contributing view only, with its count and finite values.
    const ViewMatchGraph::EdgeMap* edges = catalog->GetMatchGraph()->FindNode(made[r]);
    ASSERT_NE(edges, nullptr);
    ASSERT_EQ(edges->size(), 1u);
    const ViewRegistration& e = edges->begin()->second;
    EXPECT_EQ(edges->begin()->first, contributor[r]);
    EXPECT_EQ(e.inlierCount, count);
    EXPECT_EQ(e.rmsError, 0.0f);
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(e.pose[k]));
    EXPECT_NEAR(e.pose[3], r == 0 ? 0.0f : -20.0f, 1e-4f);  // catalog into the view's own coordinates
    const ViewRegistration* mirror = catalog->GetMatchGraph()->FindEdge(contributor[r], made[r]);
    ASSERT_NE(mirror, nullptr);
    EXPECT_NEAR(mirror->pose[3], r == 0 ? 0.0f : 20.0f, 1e-4f);
  }
  for (std::int32_t old : before) EXPECT_FALSE(catalog->FindView(old)->IsEnabled()) << old;
  EXPECT_TRUE(catalog->FindView(a)->IsPoseLocked());
  EXPECT_TRUE(catalog->FindView(b)->IsPoseLocked());
  EXPECT_FALSE(untouched->IsPoseLocked());
  // Both regions are held: points inside either count as locked.
  EXPECT_FALSE(catalog->IsPointLocked(Point(3, 0.5f, 0), Matrix4x4()));
  EXPECT_FALSE(catalog->IsPointLocked(Point(23, -0.5f, 0), Matrix4x4()));
  EXPECT_TRUE(catalog->IsPointLocked(Point(10, 0.5f, 0), Matrix4x4()));

  catalog->RemoveEnabledRegions();
  for (const auto& [index, view] : catalog->Views()) EXPECT_FALSE(view->IsEnabled()) << index;
  EXPECT_FALSE(catalog->IsPointLocked(Point(10, 0.5f, 0), Matrix4x4()));
}

// Floating-fragment removal through the catalog's point removal: a point of a floating
// piece inside the lock stays, the others go.
TEST_F(CatalogRegionsTest, FloatingPointsInsideTheLockStay) {
  // A large flat patch and a small one 20 further along x.
  testing::MeshBuilder pieces;
  pieces.Grid(60, 60, 0.1f);
  pieces.Grid(5, 5, 0.1f, 20.0f);
  const Mesh surface = pieces.Build();

  auto catalog = NewCatalog();
  std::int32_t a = -1;
  SingleView* view = catalog->CreateSingleView(a);
  view->InsertPoint(Point(1.0f, 1.0f, 0.0f, 0, 0, 1));    // on the large patch
  view->InsertPoint(Point(20.1f, 0.1f, 0.0f, 0, 0, 1));   // floating, locked
  view->InsertPoint(Point(20.35f, 0.35f, 0.0f, 0, 0, 1)); // floating, free
  catalog->SetLockedRegions({Box(19, 20.2f, -1, 0.2f, false)});
  catalog->GetRefinementPack()->SetRefinedMesh(testing::OneTriangle(0.0f));
  EXPECT_TRUE(FloatingMeshCut::Run(surface, 0.15f, catalog->Views(),
                                   [&](SingleView* v, Point* p) { return catalog->RemoveViewPoint(v, p); }));
  std::vector<float> left;
  for (Point* p : view->GetPointCloud()->GetPoints()) left.push_back(p->x);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<float>{1.0f, 20.1f}));
  EXPECT_EQ(catalog->GetRefinedMesh(), nullptr);
}

}  // namespace
}  // namespace quarra
