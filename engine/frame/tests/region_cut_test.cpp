// Polygon cuts through the exports on a catalog scanned from frame-driver frames:
// counts, undo of one step and of all, what a cut that removes nothing leaves, bite
// catalogs and bad polygons, and a cut, a restorative copy and its circles between two
// frames of a scan run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/GroupedViews.h"
#include "engine/frame/HybirdViews.h"
#include "engine/frame/tests/support/DriverScanFixture.h"
#include "engine/registration/views/ViewImages.h"

namespace quarra {
namespace {

// An outline in catalog x, y (identity projection).
struct Outline {
  std::vector<float> xy;
  KXPolygon polygon{};
  explicit Outline(std::vector<float> points) : xy(std::move(points)) {
    Matrix4x4 identity;
    std::copy(identity.Data(), identity.Data() + 16, polygon.projection);
    polygon.points = xy.data();
    polygon.point_count = static_cast<int>(xy.size() / 2);
  }
};
Outline Square(float x0, float y0, float x1, float y1) { return Outline({x0, y0, x1, y0, x1, y1, x0, y1}); }

struct CatalogState {
  std::map<std::int32_t, std::int32_t> points;  // per view
  std::map<std::int32_t, float> brightness;     // per view image
  std::int64_t total = 0;
};

CatalogState StateOf(int catalog) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  CatalogState state;
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] {
    GroupedViews* views = engine->Catalogs().Find(catalog);
    for (const auto& [id, view] : views->Views()) {
      const std::int32_t n = view && view->GetPointCloud() ? view->GetPointCloud()->GetPointCount() : 0;
      state.points[id] = n;
      state.total += n;
    }
    views->GetViewImages()->GetBrightness(state.brightness);
  });
  return state;
}

// Points of the views inside the outline (first) and inside its box only (second), in
// catalog coordinates. The containment test's far point is drawn at random, so points
// on the outline may count on either side.
std::pair<int, int> PointsIn(int catalog, const Outline& outline) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  PolygonRegion3D region;
  for (std::size_t i = 0; i + 1 < outline.xy.size(); i += 2) region.polygon.push_back({outline.xy[i], outline.xy[i + 1]});
  Box2D box{1e9f, 1e9f, -1e9f, -1e9f};
  for (const Point2f& p : region.polygon) {
    box.minX = std::min(box.minX, p.x), box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x), box.maxY = std::max(box.maxY, p.y);
  }
  std::pair<int, int> counts{0, 0};
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] {
    for (const auto& [id, view] : engine->Catalogs().Find(catalog)->Views()) {
      if (!view || !view->GetPointCloud()) continue;
      for (const Point* p : view->GetPointCloud()->GetPoints()) {
        float at[3];
        view->GetPose()->TransformPoint(p->x, p->y, p->z, at);
        const Point2f q{at[0], at[1]};
        if (!box.Contains(q)) continue;
        if (PointInPolygon(region.polygon, q)) {
          ++counts.first;
        } else {
          ++counts.second;
        }
      }
    }
  });
  return counts;
}

void ExpectSameState(const CatalogState& a, const CatalogState& b, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.points, b.points);
  ASSERT_EQ(a.brightness.size(), b.brightness.size());
  for (const auto& [id, value] : a.brightness) EXPECT_NEAR(b.brightness.at(id), value, 1e-4f) << id;
}

class RegionCutTest : public testing::DriverScanTest {
 protected:
  void ScanRun(int catalog, int frames) {
    RenderAhead(frames);
    KXStartScan(catalog);
    float pose[16];
    for (int k = 0; k < frames; ++k) ScanFrame(catalog, k, pose);
    KXStopScan(catalog);
  }
};

TEST_F(RegionCutTest, CutsCountAndUndoRestoresPointsAndBrightness) {
  ScanRun(0, 12);
  const CatalogState original = StateOf(0);
  ASSERT_GT(original.total, 10000);
  ASSERT_GE(original.brightness.size(), 1u);

  // Removing nothing records nothing: neither a step nor a polygon.
  const Outline twoPoints({-1, -1, 1, 1});
  const Outline elsewhere = Square(200, 200, 201, 201);
  EXPECT_EQ(KXPolygonCut(0, &twoPoints.polygon), 0);
  EXPECT_EQ(KXPolygonCut(0, &elsewhere.polygon), 0);
  EXPECT_EQ(KXGetCutNumber(0), 0);
  ExpectSameState(original, StateOf(0), "after cuts that remove nothing");

  const Outline first = Square(-1, -1, 1, 1), second({2, -1, 4, -1, 3, 1});
  ASSERT_EQ(KXPolygonCut(0, &first.polygon), 1);
  const CatalogState afterFirst = StateOf(0);
  EXPECT_LT(afterFirst.total, original.total);
  EXPECT_EQ(KXPolygonCut(0, &elsewhere.polygon), 0);
  const std::pair<int, int> beforeSecond = PointsIn(0, second);
  ASSERT_GT(beforeSecond.first, 100);
  ASSERT_EQ(KXPolygonCut(0, &second.polygon), 1);
  EXPECT_NEAR(static_cast<double>(afterFirst.total - StateOf(0).total), beforeSecond.first, 0.02 * beforeSecond.first);
  const std::pair<int, int> afterSecond = PointsIn(0, second);
  EXPECT_LE(afterSecond.first, beforeSecond.first / 100);
  EXPECT_GE(afterSecond.second, beforeSecond.second * 0.98) << "only the triangle's points go";
  EXPECT_EQ(KXGetCutNumber(0), 2);
  std::vector<PolygonRegion3D> recorded;
  CurrentEngine()->Cuts().GetCutRegions(0, recorded);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].polygon[1].x, 1.0f);
  EXPECT_EQ(recorded[1].polygon[1].x, 4.0f);
  EXPECT_FALSE(recorded[0].exclusive);

  EXPECT_EQ(KXRestoreCut(0), 1);
  EXPECT_EQ(KXGetCutNumber(0), 1);
  ExpectSameState(afterFirst, StateOf(0), "after one undo");
  recorded.clear();
  CurrentEngine()->Cuts().GetCutRegions(0, recorded);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].polygon[1].x, 1.0f);

  EXPECT_EQ(KXResetCut(0), 1);
  EXPECT_EQ(KXGetCutNumber(0), 0);
  ExpectSameState(original, StateOf(0), "after undoing every cut");
  EXPECT_EQ(KXRestoreCut(0), 0);

  // A new scan run of the catalog starts a new history; the points stay cut.
  ASSERT_EQ(KXPolygonCut(0, &first.polygon), 1);
  KXStartScan(0);
  EXPECT_EQ(KXGetCutNumber(0), 0);
  KXStopScan(0);
  // So does clearing the catalog.
  ASSERT_EQ(KXPolygonCut(0, &second.polygon), 1);
  ASSERT_EQ(KXGetCutNumber(0), 1);
  KXClearCatalog(0);
  EXPECT_EQ(KXGetCutNumber(0), 0);
}

TEST_F(RegionCutTest, BiteCatalogsAndMissingPolygons) {
  const Outline square = Square(-1, -1, 1, 1);
  EXPECT_EQ(KXPolygonCut(0, nullptr), -1);
  EXPECT_EQ(KXPolygonCut(0, &square.polygon), 0);  // no catalog yet
  EXPECT_EQ(KXRestoreCut(0), 0);
  ScanRun(101, 3);
  EXPECT_EQ(KXPolygonCut(101, &square.polygon), 0);
  EXPECT_EQ(KXRestoreCut(101), 0);
  EXPECT_EQ(KXResetCut(101), 1);
  EXPECT_EQ(KXGetCutNumber(101), 0);
}

// Exports that run their work as tasks of their own on the point-cloud worker, between
// two frames of an arch run: each takes only its own task off the taken queue, so the
// next frame still gets the previous frame's pose and every frame reaches the catalog.
TEST_F(RegionCutTest, ExportsBetweenTwoFramesKeepThePipeline) {
  const Outline square = Square(-1, -1, 1, 1);
  KXCircle circle{};
  std::copy(square.polygon.projection, square.polygon.projection + 16, circle.projection);
  circle.radius = 1.5f;
  struct Step {
    const char* name;
    std::function<int()> call;
  };
  const Step steps[] = {{"cut", [&] { return KXPolygonCut(0, &square.polygon); }},
                        {"copy", [] { return KXCopyScanData(0, 3); }},
                        {"circles", [&] { return KXSetRestorativeRegions(3, &circle, 1); }}};
  const int before = 6, between = 2;
  const int frames = before + between * static_cast<int>(std::size(steps));
  RenderAhead(frames);
  KXStartScan(0);
  float pose[16];
  int k = 0;
  for (; k < before; ++k) ASSERT_EQ(ScanFrame(0, k, pose), k == 0 ? 0 : 1) << k;
  for (const Step& step : steps) {
    ASSERT_EQ(step.call(), 1) << step.name;
    for (int j = 0; j < between; ++j, ++k) {
      ASSERT_EQ(ScanFrame(0, k, pose), 1) << step.name << ", frame " << k;
      EXPECT_LT(framedriver::DriverPoseError(Matrix4x4(pose), path_[0], path_[static_cast<std::size_t>(k - 1)])
                    .translation,
                0.05f)
          << step.name << ", frame " << k;
    }
  }
  KXStopScan(0);
  EXPECT_EQ(KXGetCutNumber(0), 1);
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  int fused = 0;
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 0, [&] {
    for (const auto& [id, view] : engine->Catalogs().Find(0)->Views()) fused += view ? view->FrameCount() : 0;
  });
  EXPECT_EQ(fused, frames) << "every frame in the scanned catalog";
  ASSERT_NE(engine->Catalogs().Find(3), nullptr);
  EXPECT_EQ(dynamic_cast<HybirdViews*>(engine->Catalogs().Find(3))->RestorativeCircles().size(), 1u);
}

}  // namespace
}  // namespace quarra
