// Scan runs through the C interface: frames rendered by the frame generator from the
// scan harness surface along its path, decoded by range imaging, registered on the
// point-cloud worker and meshed by the mesh worker, with the engine's real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/GroupedViews.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/tests/support/DriverScanFixture.h"
#include "engine/frame/tests/support/HostSurface.h"

namespace quarra {
namespace {


// Vertices of `m` within `radius` of `centre`.
int VerticesNear(const Mesh& m, const float centre[3], float radius) {
  int n = 0;
  for (std::int32_t v = 0; v < m.GetVertexCount(); ++v) {
    const float* p = m.GetVertices() + 3 * static_cast<std::size_t>(v);
    const float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    n += d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < radius * radius ? 1 : 0;
  }
  return n;
}

// The catalog's whole live surface as the host gets it.
Mesh CompleteMesh(int catalog) {
  KXMesh* handed = nullptr;
  Mesh out;
  if (KXDebugAPI_GetCompleteMesh(catalog, &handed) == 1 && handed != nullptr) {
    EXPECT_EQ(handed->surface_id, KX_SURFACE_CATALOG);
    out.SetVertices(handed->vertex_count, handed->vertices);
  }
  KXDeleteSurface(handed);
  return out;
}

using ScanRunTest = testing::DriverScanTest;

// A 1.5 mm sheet of points 3 above the surface, in the first view of the catalog: a
// detached fragment of the live surface once meshed. Returns its centre in catalog
// coordinates.
std::array<float, 3> AddFloatingSheet(int catalog, const Matrix4x4& worldToCatalog, const float worldAt[2]) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  std::array<float, 3> centre{};
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] {
    GroupedViews* views = engine->Catalogs().Find(catalog);
    SingleView* first = views->Views().begin()->second.get();
    Matrix4x4 toView = *first->GetPose();
    toView.Invert();
    toView.Multiply(worldToCatalog);
    const scanharness::ScanSurface world;
    float top = 0.0f;
    for (int i = -8; i <= 8; ++i)
      for (int j = -8; j <= 8; ++j) top = std::max(top, world.Height(worldAt[0] + 0.1f * i, worldAt[1] + 0.1f * j));
    worldToCatalog.TransformPoint(worldAt[0], worldAt[1], top + 3.0f, centre.data());
    float up[3];
    toView.TransformDirection(0.0f, 0.0f, 1.0f, up);
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j < 30; ++j) {
        float at[3];
        toView.TransformPoint(worldAt[0] - 0.75f + 0.05f * i, worldAt[1] - 0.75f + 0.05f * j, top + 3.0f, at);
        views->InsertViewPoint(first, Point(at[0], at[1], at[2], up[0], up[1], up[2]));
      }
  });
  return centre;
}

// Points of the catalog's views within `radius` of `centre` (catalog coordinates).
int ViewPointsNear(int catalog, const std::array<float, 3>& centre, float radius) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  int n = 0;
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] {
    PtCloud all(PointCloudParameters{});
    engine->Catalogs().Find(catalog)->ExportViewPoints(all, false, 0, false);
    for (const Point* p : all.GetPoints()) {
      const float d[3] = {p->x - centre[0], p->y - centre[1], p->z - centre[2]};
      n += d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < radius * radius ? 1 : 0;
    }
  });
  return n;
}

// 150 frames of an arch run, a detached fragment added on the way; the stop removes
// it, then the host gets the finished surfaces.
TEST_F(ScanRunTest, ArchRunAnswersThePreviousFramesPoseAndTheStopFinishesTheSurface) {
  const int frames = 150;
  RenderAhead(frames);
  KXStartScan(0);
  float pose[16];
  std::fill(pose, pose + 16, -7.0f);
  ASSERT_EQ(ScanFrame(0, 0, pose), 0);
  EXPECT_EQ(pose[0], -7.0f);  // nothing written for the first frame
  KXStartScan(0);             // inside a run: the pipeline goes on

  // The catalog's coordinates are those of the first frame as range imaging saw it.
  const Matrix4x4 worldToCatalog = framedriver::WorldToCatalog(path_[0]);
  std::array<float, 3> sheet{};
  float worstMm = 0.0f, worstDeg = 0.0f;
  for (int k = 1; k < frames; ++k) {
    ASSERT_EQ(ScanFrame(0, k, pose), 1) << "frame " << k - 1;
    const scanharness::PoseError e = Error(pose, k - 1);
    worstMm = std::max(worstMm, e.translation);
    worstDeg = std::max(worstDeg, e.degrees);
  }
  std::printf("arch run: worst pose error %.4f mm, %.4f deg over %d frames\n", worstMm, worstDeg, frames - 1);
  EXPECT_LT(worstMm, 0.1f);
  EXPECT_LT(worstDeg, 0.3f);

  // After the last frame (later frames would cull it as free space), the sheet goes
  // to the live mesh and gets a surface of its own from the mesh worker.
  const float at[2] = {path_[2](0, 3), path_[2](1, 3)};
  sheet = AddFloatingSheet(0, worldToCatalog, at);
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  engine->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 0, [&] { engine->ProcessEvents(0, true); });
  engine->TaskManager()->RequestMesh(0);
  int sheetVertices = 0;
  for (int wait = 0; wait < 300 && sheetVertices == 0; ++wait) {
    sheetVertices = VerticesNear(CompleteMesh(0), sheet.data(), 1.0f);
    if (sheetVertices == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(sheetVertices, 0);
  ASSERT_GT(ViewPointsNear(0, sheet, 1.2f), 800);

  KXStopScan(0);
  EXPECT_EQ(ViewPointsNear(0, sheet, 1.2f), 0);

  // The two finished surfaces (the hole patches of the filler, large then small),
  // then blocks or nothing.
  std::vector<int> ids;
  KXMesh* handed = nullptr;
  for (int i = 0; i < 3; ++i) {
    KXRefreshSurface(0, &handed);
    ids.push_back(handed ? handed->surface_id : -1);
    if (i == 0) {
      ASSERT_NE(handed, nullptr);
      EXPECT_EQ(handed->catalog, 0);
    }
  }
  KXDeleteSurface(handed);
  handed = nullptr;
  EXPECT_EQ(ids[0], KX_SURFACE_LIVE_COMPLETE);
  EXPECT_EQ(ids[1], KX_SURFACE_LIVE_HOLES);
  EXPECT_TRUE(ids[2] == -1 || ids[2] >= 0) << ids[2];

  const Mesh whole = CompleteMesh(0);
  ASSERT_GT(whole.GetVertexCount(), 10000);
  EXPECT_EQ(VerticesNear(whole, sheet.data(), 1.0f), 0);
  const double share = framedriver::ShareOnSurface(whole, path_[0], 0.15f);
  std::printf("complete surface: %d vertices, %.4f within 0.15\n", whole.GetVertexCount(), share);
  EXPECT_GE(share, 0.95);

  // In a run a new hole colour is only stored: the start's empty surfaces stay. Outside
  // one it rebuilds the finished surfaces (the small patches are not empty here).
  auto nextSurface = [] { return testing::NextHostSurface(0); };
  KXStartScan(0);
  KXSetHoleColor(256 + 10, 20, 30);
  EXPECT_EQ(CurrentEngine()->HoleColor(), (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(RefineHoleColor(), (std::array<std::uint8_t, 3>{10, 20, 30})) << "the refines use it too";
  EXPECT_EQ(nextSurface(), std::make_pair(int{KX_SURFACE_LIVE_COMPLETE}, 0));
  EXPECT_EQ(nextSurface(), std::make_pair(int{KX_SURFACE_LIVE_HOLES}, 0));
  KXStopScan(0);
  EXPECT_EQ(nextSurface().first, KX_SURFACE_LIVE_COMPLETE);
  EXPECT_EQ(nextSurface().first, KX_SURFACE_LIVE_HOLES);
  KXSetHoleColor(1, 2, 3);
  EXPECT_EQ(nextSurface().first, KX_SURFACE_LIVE_COMPLETE);
  const std::pair<int, int> holes = nextSurface();
  EXPECT_EQ(holes.first, KX_SURFACE_LIVE_HOLES);
  EXPECT_GT(holes.second, 0);

  const std::string log = Log();
  EXPECT_NE(log.find("Start scan Lower arch"), std::string::npos);
  EXPECT_NE(log.find("Stop scan Lower arch"), std::string::npos);
}

// A bite run waits for each frame: every call answers its own frame's pose.
TEST_F(ScanRunTest, BiteRunAnswersItsOwnFramesPose) {
  RenderAhead(4);
  KXStartScan(101);
  float pose[16];
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(ScanFrame(101, k, pose), 1) << k;
    EXPECT_LT(Error(pose, k).translation, 0.05f) << k;
    if (k > 0) EXPECT_GT(Error(pose, k - 1).translation, 0.2f) << k;
  }
  KXStopScan(101);
}

TEST_F(ScanRunTest, FrameInputAndMemoryFailures) {
  const framegen::Frame frame = testing::DriverScanTest::DriverFrame(path_[0]);
  const auto images = Images(frame);
  float pose[16];
  KXStartScan(101);
  KXStartScan(101);  // ignored, but logged again
  const int frameId = CurrentEngine()->RangeImage().GetFrameId();

  struct Case {
    const char* name;
    const KXImage* images;
    int count;
    float* pose;
    KXReturnType result;
  };
  for (const Case& c : {Case{"seven images", images.data(), 7, pose, -1}, Case{"no images", nullptr, 8, pose, -1},
                        Case{"no pose", images.data(), 8, nullptr, -2}}) {
    const KXFrameInfo info{0, 101, c.count};
    EXPECT_EQ(KXScan(c.images, &info, c.pose), c.result) << c.name;
  }
  EXPECT_EQ(KXScan(images.data(), nullptr, pose), -1);
  EXPECT_EQ(CurrentEngine()->RangeImage().GetFrameId(), frameId) << "no frame was read";

  // Little memory after a registered frame: -13, the pose still written.
  CurrentEngine()->SetAvailableMemoryProbe([] { return std::int64_t{1023}; });
  std::fill(pose, pose + 16, -7.0f);
  const KXFrameInfo info{0, 101, KX_FRAME_IMAGE_COUNT};
  EXPECT_EQ(KXScan(images.data(), &info, pose), -13);
  EXPECT_NEAR(pose[0], 1.0f, 1e-3f);
  CurrentEngine()->SetAvailableMemoryProbe([] { return std::int64_t{1024}; });
  EXPECT_EQ(KXScan(images.data(), &info, pose), 1);

  KXStopScan(101);

  const std::string log = Log();
  std::size_t starts = 0;
  for (auto at = log.find("Start scan Bite 1"); at != std::string::npos; at = log.find("Start scan Bite 1", at + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
  EXPECT_EQ(log.find("available physical memory (1023 MB) is not enough") != std::string::npos, true);
  std::size_t inputErrors = 0;
  for (auto at = log.find("Input image error !"); at != std::string::npos; at = log.find("Input image error !", at + 1))
    ++inputErrors;
  EXPECT_EQ(inputErrors, 3u);
}

}  // namespace
}  // namespace quarra
