// Saved scan data through the C interface: a scan run written to the cache, read back
// by a later engine and scanned on; catalogs scanned from the synthetic scan on the
// engine's worker, read back after a write that the file-size limit stopped, listed,
// cleared and erased; catalog swaps with the surfaces waiting for the host, the region
// exports and the neighbour-image query.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

#include "engine/core/config/ParameterSubject.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/ChildProcess.h"
#include "engine/frame/tests/support/DriverScanFixture.h"
#include "engine/frame/tests/support/HostSurface.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;
using scanharness::ComparePose;
using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;

constexpr const char* kChildRoot = "ODX_SCAN_DATA_CHILD";
constexpr int kScanned = 10;

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Indices of the view files in the cache.
std::set<int> ViewFiles(const fs::path& root) {
  std::set<int> found;
  for (const auto& entry : fs::directory_iterator(root / "Cache")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SingleView_", 0) == 0) found.insert(std::stoi(name.substr(11)));
  }
  return found;
}

std::set<int> ViewsOf(QuarraAlgorithm& engine, int catalog) {
  std::set<int> found;
  if (GroupedViews* views = engine.Catalogs().Find(catalog))
    for (const auto& [index, view] : views->Views()) found.insert(index);
  return found;
}

int PointsOf(QuarraAlgorithm& engine, int catalog) {
  GroupedViews* views = engine.Catalogs().Find(catalog);
  return views ? views->GetPointCount() : -1;
}

// Frames [first, last) of the scan path into `catalog`, each through the worker's
// frame step; every frame must be placed within the scan-run bounds.
void ScanFrames(int catalog, int first, int last) {
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  ASSERT_TRUE(engine);
  const std::vector<Matrix4x4> path = ScanPath();
  ThreadTaskManager& manager = *engine->TaskManager();
  for (int k = first; k < last; ++k) {
    scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    auto task = std::make_shared<TaskPtCloud>(TaskPtCloud::Task::ScanFrame, catalog);
    task->frameNumber = k;
    task->pointCloud = std::move(f.points);
    task->featureCloud = std::move(f.features);
    manager.Enqueue(task);
    ASSERT_EQ(manager.PopTaken(), task);
    task->Wait();
    ASSERT_EQ(task->result, 1) << k;
    const scanharness::PoseError e = ComparePose(*task->pose, path[0], path[static_cast<std::size_t>(k)]);
    EXPECT_LT(e.translation, 2e-3f) << k;
    EXPECT_LT(e.degrees, 5e-3f) << k;
  }
}

class ScanDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* child = std::getenv(kChildRoot)) {
      root_ = child;
      owner_ = false;
    } else {
      root_ = testing::MakeTempFolder("scan-data");
      testing::WriteCalibration(root_);
    }
    Start();
  }
  void TearDown() override {
    KXRelease();
    ShutdownLoggingForTesting();
    if (owner_) fs::remove_all(root_);
  }
  void Start() {
    ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
    engine_ = CurrentEngine();
  }
  // A new engine on the same root.
  void Restart() {
    engine_.reset();
    KXRelease();
    Start();
  }
  std::vector<int> Listed() {
    int ids[8] = {};
    int count = 8;
    EXPECT_EQ(KXGetCatalogsInScanData(ids, &count), 1);
    return std::vector<int>(ids, ids + std::min(count, 8));
  }
  fs::path Cache() const { return root_ / "Cache"; }

  fs::path root_;
  bool owner_ = true;
  std::shared_ptr<QuarraAlgorithm> engine_;
};

// Scan runs through KXStartScan, KXScan and KXStopScan on driver frames.
class ScanResumeTest : public testing::DriverScanTest {
 protected:
  // An arch run of path frames [first, last): the first call answers nothing, each
  // later one the previous frame's pose within the scan-run bounds.
  void Run(int catalog, int first, int last) {
    RenderAhead(last);
    KXStartScan(catalog);
    float pose[16];
    EXPECT_EQ(ScanFrame(catalog, first, pose), 0);
    for (int k = first + 1; k < last; ++k) {
      ASSERT_EQ(ScanFrame(catalog, k, pose), 1) << "frame " << k - 1;
      const scanharness::PoseError e = Error(pose, k - 1);
      EXPECT_LT(e.translation, 0.1f) << k - 1;
      EXPECT_LT(e.degrees, 0.3f) << k - 1;
    }
    KXStopScan(catalog);
  }
  // A new engine on the same root.
  void Restart() {
    KXRelease();
    ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
    KXSetAIMode(2);
  }
};

TEST_F(ScanResumeTest, ScanResumesInALaterEngine) {
  Run(0, 0, kScanned);
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  const std::set<int> views = ViewsOf(*engine, 0);
  const int points = PointsOf(*engine, 0);
  ASSERT_GT(views.size(), 2u);
  {
    testing::LogCapture log;
    EXPECT_EQ(KXWriteScanData(), 1);
    EXPECT_EQ(log.Count("Write scan data ..."), 1);
    EXPECT_EQ(log.Count("Write scan data SUCCESS (1)"), 1);
  }
  EXPECT_EQ(ViewFiles(root_), views);

  engine.reset();
  Restart();
  engine = CurrentEngine();
  int ids[4] = {};
  int count = 4;
  EXPECT_EQ(KXGetCatalogsInScanData(ids, &count), 1);
  EXPECT_EQ(std::vector<int>(ids, ids + std::min(count, 4)), std::vector<int>{0});
  {
    testing::LogCapture log;
    EXPECT_EQ(KXReadScanData(), 1);
    EXPECT_EQ(log.Count("Read scan data SUCCESS (1)"), 1);
  }
  EXPECT_EQ(ViewsOf(*engine, 0), views);
  EXPECT_EQ(PointsOf(*engine, 0), points);
  // The read catalog's finished surfaces (its hole patches) wait for the host.
  EXPECT_EQ(testing::NextHostSurface(0).first, KX_SURFACE_LIVE_COMPLETE);
  EXPECT_EQ(testing::NextHostSurface(0).first, KX_SURFACE_LIVE_HOLES);
  // The parameter records still hear the registry after the read.
  RefineParameters refine;
  refine.resolution = 0.3f;
  ParameterSubject::Instance().Publish(std::string(RefineParameters::kModule), refine);
  EXPECT_FLOAT_EQ(engine->RefineRecord().Copy().resolution, 0.3f);

  // The scan goes on against the read views; the next write keeps only their files.
  Run(0, kScanned, kScanned + 4);
  EXPECT_GT(PointsOf(*engine, 0), points);
  EXPECT_EQ(KXWriteScanData(), 1);
  EXPECT_EQ(ViewFiles(root_), ViewsOf(*engine, 0));

  // A swap hands the stop's surfaces and the waiting blocks to the other id.
  engine->LiveBlocks().Push(LiveBlock{0, 4242, std::make_unique<Mesh>()});
  KXSwapCatalog(0, 1);
  EXPECT_EQ(testing::NextHostSurface(1).first, KX_SURFACE_LIVE_COMPLETE);
  EXPECT_EQ(testing::NextHostSurface(1).first, KX_SURFACE_LIVE_HOLES);
  bool block = false;
  for (int k = 0; k < 10000 && !block; ++k) {
    const int id = testing::NextHostSurface(1).first;
    if (id < 0) break;
    block = id == 4242;
  }
  EXPECT_TRUE(block);

  // Cleared, the catalog leaves no surface behind for a live mesh made anew.
  KXSetHoleColor(0, 255, 0);
  EXPECT_EQ(KXClearCatalog(1), 1);
  engine->RtsCatalogs().GetOrCreateMesh(1);
  const int next = testing::NextHostSurface(1).first;
  EXPECT_NE(next, KX_SURFACE_LIVE_COMPLETE);
  EXPECT_NE(next, KX_SURFACE_LIVE_HOLES);
}

// The child of the test below: new frames, then a write under a file-size limit.
TEST_F(ScanDataTest, WriteUnderFileSizeLimit) {
  if (owner_) GTEST_SKIP() << "run by AStoppedWriteKeepsTheOldData";
  ASSERT_EQ(KXReadScanData(), 1);
  ScanFrames(0, kScanned, kScanned + 3);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 * 1024, 64 * 1024};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  testing::LogCapture log;
  EXPECT_EQ(KXWriteScanData(), 0);
  EXPECT_EQ(log.Count("Write scan data FAILURE (0)"), 1);
}

TEST_F(ScanDataTest, AStoppedWriteKeepsTheOldData) {
  if (!owner_) GTEST_SKIP();
  ScanFrames(0, 0, kScanned);
  ASSERT_EQ(KXWriteScanData(), 1);
  // Erased, the views are all written again; other files of the cache stay.
  std::ofstream(Cache() / "keep.txt") << "x";
  EXPECT_EQ(KXEraseSavedModels(), 1);
  EXPECT_TRUE(ViewFiles(root_).empty());
  EXPECT_FALSE(Exists(Cache() / "GroupedViews_0.bin"));
  EXPECT_FALSE(Exists(Cache() / "ViewMatches_0.bin"));
  EXPECT_FALSE(Exists(Cache() / "ViewImages_0.bin"));
  EXPECT_TRUE(Exists(Cache() / "keep.txt"));
  ASSERT_EQ(KXWriteScanData(), 1);
  const std::set<int> views = ViewsOf(*engine_, 0);
  const int points = PointsOf(*engine_, 0);
  EXPECT_EQ(ViewFiles(root_), views);
  KXRelease();
  engine_.reset();
  ShutdownLoggingForTesting();

  EXPECT_EQ(testing::RunTestInChild("ScanDataTest.WriteUnderFileSizeLimit", kChildRoot, root_.string()), 0);

  Start();
  ASSERT_EQ(KXReadScanData(), 1);
  EXPECT_EQ(ViewsOf(*engine_, 0), views);
  EXPECT_EQ(PointsOf(*engine_, 0), points);
}

TEST_F(ScanDataTest, ListingAndEmptyCache) {
  // An empty cache reads nothing and leaves no catalog.
  EXPECT_EQ(KXReadScanData(), 0);
  EXPECT_EQ(engine_->Catalogs().CountCatalogs(), 0);

  for (const char* name : {"GroupedViews_1.bin", "GroupedViews_0.bin", "GroupedViews_x.bin", "GroupedViews_2x.bin"})
    std::ofstream(Cache() / name) << "x";
  EXPECT_EQ(Listed(), (std::vector<int>{0, 1}));
  int count = 0;
  EXPECT_EQ(KXGetCatalogsInScanData(nullptr, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(KXGetCatalogsInScanData(nullptr, nullptr), 1);

  // The calibration is reloaded (copied into the cache again) only with the ids.
  const fs::path cached = Cache() / "calibration.txt";
  fs::remove(cached);
  int ids[2] = {-7, -7};
  count = 1;
  EXPECT_EQ(KXGetCatalogsInScanData(ids, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids[0], -7);
  EXPECT_FALSE(Exists(cached));
  count = 2;
  EXPECT_EQ(KXGetCatalogsInScanData(ids, &count), 1);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 1);
  EXPECT_TRUE(Exists(cached));

  // Unreadable files: each catalog is removed again.
  EXPECT_EQ(KXReadCatalog(1), 0);
  EXPECT_EQ(KXReadScanData(), 0);
  EXPECT_EQ(engine_->Catalogs().CountCatalogs(), 0);
}

TEST_F(ScanDataTest, ClearRemovesTheCatalogAndItsFiles) {
  // Never scanned: its files go all the same.
  for (const char* name : {"GroupedViews_4.bin", "ViewMatches_4.bin", "ViewImages_4.bin"})
    std::ofstream(Cache() / name) << "x";
  EXPECT_EQ(KXClearCatalog(4), 1);
  for (const char* name : {"GroupedViews_4.bin", "ViewMatches_4.bin", "ViewImages_4.bin"})
    EXPECT_FALSE(Exists(Cache() / name)) << name;

  ScanFrames(0, 0, kScanned);
  ScanFrames(1, 0, 4);
  ASSERT_EQ(KXWriteScanData(), 1);
  const std::set<int> kept = ViewsOf(*engine_, 1);
  // A restorative copy of 0 and its hybrid live mesh go with it.
  engine_->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 3, [this] {
    ASSERT_NE(engine_->Catalogs().CreateRestorativeCatalog(3, 0), nullptr);
  });
  ASSERT_TRUE(engine_->RtsCatalogs().CreateHybridFrom(3, 0));
  // The bite registration made from the jaw is gone too.
  engine_->Bite().recognize->directionDone = true;
  engine_->Bite().recognize->biteDone = true;
  {
    testing::LogCapture log;
    EXPECT_EQ(KXClearCatalog(0), 1);
    EXPECT_EQ(log.Count("Prepare to clear 0 data"), 1);
    EXPECT_EQ(log.Count("Clear 0 data done"), 1);
  }
  EXPECT_EQ(engine_->Catalogs().Find(0), nullptr);
  EXPECT_FALSE(engine_->RtsCatalogs().Find(0));
  EXPECT_EQ(engine_->Catalogs().Find(3), nullptr);
  EXPECT_FALSE(engine_->RtsCatalogs().Find(3));
  EXPECT_FALSE(engine_->Bite().recognize->directionDone);
  EXPECT_FALSE(engine_->Bite().recognize->biteDone);
  EXPECT_EQ(ViewFiles(root_), kept);
  EXPECT_FALSE(Exists(Cache() / "GroupedViews_0.bin"));
  EXPECT_FALSE(Exists(Cache() / "ViewMatches_0.bin"));
  EXPECT_TRUE(Exists(Cache() / "GroupedViews_1.bin"));
  EXPECT_EQ(Listed(), std::vector<int>{1});

  // A swap moves the catalog and its live mesh; writing then files it under its new id.
  const int points = PointsOf(*engine_, 1);
  KXSwapCatalog(1, 0);
  EXPECT_EQ(PointsOf(*engine_, 0), points);
  EXPECT_EQ(engine_->Catalogs().Find(1), nullptr);
  EXPECT_TRUE(engine_->RtsCatalogs().Find(0));
  EXPECT_FALSE(engine_->RtsCatalogs().Find(1));
  ASSERT_EQ(KXWriteScanData(), 1);
  EXPECT_EQ(Listed(), std::vector<int>{0});
  EXPECT_EQ(ViewFiles(root_), kept);
}

TEST_F(ScanDataTest, ReleaseReturnsTheCachedBlocks) {
  ScanFrames(0, 0, 3);
  engine_.reset();
  KXRelease();
  EXPECT_EQ(MemoryManager::Instance().FreeBlockCount(), 0u);
}

KXPolygon Square(const float* points) {
  KXPolygon p{};
  for (int k = 0; k < 4; ++k) p.projection[5 * k] = 1.0f;
  p.points = points;
  p.point_count = 4;
  return p;
}

TEST_F(ScanDataTest, RegionExports) {
  ScanFrames(0, 0, 3);
  engine_->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 3, [this] {
    ASSERT_NE(engine_->Catalogs().CreateRestorativeCatalog(3, 0), nullptr);
  });
  const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
  const KXPolygon square = Square(corners);
  const Matrix4x4 identity;
  // Inside, 1 mm outside (within the margin) and 1.6 mm outside a jaw's lock.
  struct Case {
    int catalog;
    Point point;
    bool locked;
  };
  for (const Case& c : {Case{0, Point(0.5f, 0, 0, 0, 0, 1), true}, Case{0, Point(2.0f, 0, 0, 0, 0, 1), true},
                        Case{0, Point(2.6f, 0, 0, 0, 0, 1), false}}) {
    KXSetLockedPolygonRegions(c.catalog, &square, 1, 1);
    EXPECT_EQ(engine_->Catalogs().Find(c.catalog)->IsPointLocked(c.point, identity), c.locked) << c.point.x;
  }
  // The restorative catalog takes the outline as drawn (its own lock outside its
  // circles aside: none are set, so only its polygon decides).
  GroupedViews* restorative = engine_->Catalogs().Find(3);
  KXSetLockedPolygonRegions(3, &square, 1, 1);
  EXPECT_TRUE(restorative->GroupedViews::IsPointLocked(Point(0.5f, 0, 0, 0, 0, 1), identity));
  EXPECT_FALSE(restorative->GroupedViews::IsPointLocked(Point(2.0f, 0, 0, 0, 0, 1), identity));
  KXRemoveCatalogLock(0);
  EXPECT_FALSE(engine_->Catalogs().Find(0)->IsPointLocked(Point(0.5f, 0, 0, 0, 0, 1), identity));
  // Null or empty arrays change nothing.
  KXSetLockedPolygonRegions(0, nullptr, 1, 1);
  KXSetLockedPolygonRegions(0, &square, 0, 1);
  EXPECT_FALSE(engine_->Catalogs().Find(0)->IsPointLocked(Point(0.5f, 0, 0, 0, 0, 1), identity));

  KXSetROIRegions(0, &square, 1, 0);
  ASSERT_EQ(engine_->Catalogs().Find(0)->GetRoiRegions().size(), 1u);
  EXPECT_TRUE(engine_->Catalogs().Find(0)->GetRoiRegions()[0].exclusive);
  KXSetROIRegions(0, &square, 0, 1);
  EXPECT_TRUE(engine_->Catalogs().Find(0)->GetRoiRegions().empty());

  // An enabled region makes one new view of the points inside, the others disabled.
  const float wide[8] = {-30, -30, 30, -30, 30, 30, -30, 30};
  const KXPolygon all = Square(wide);
  const std::set<int> before = ViewsOf(*engine_, 0);
  KXSetEnabledRegions(0, &all, 1, 1);
  EXPECT_EQ(ViewsOf(*engine_, 0).size(), before.size() + 1);
  KXSetEnabledRegions(0, nullptr, 1, 1);
  KXRemoveEnabledRegion(0);
  EXPECT_EQ(ViewsOf(*engine_, 0).size(), before.size() + 1);

  KXViewQuery query{};
  query.catalog = 5;
  EXPECT_EQ(KXGetNeighborImages(nullptr, 4, nullptr), 0);
  EXPECT_EQ(KXGetNeighborImages(&query, 4, nullptr), 0);
}

}  // namespace
}  // namespace quarra
