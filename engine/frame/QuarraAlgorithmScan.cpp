// Scan runs, the frame pipeline, the live surfaces and the cuts of the engine.
#include <algorithm>
#include <filesystem>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/util/Log.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/LiveSurfaceGate.h"
#include "engine/frame/QuarraAlgorithm.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/StatisticsMonitor.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/registration/views/FloatingMeshCut.h"
#include "platform/Os.h"

namespace quarra {

namespace {

// Copies the image's elements into a pool image of the same dimensions and spacing. The result is
// never null: if the allocation fails, the caller gets the image with nothing copied into it.
template <typename Pool, typename Source>
std::unique_ptr<Pool> CopyImage(Source& source) {
  auto copy = std::make_unique<Pool>();
  if (!copy->Allocate(source.GetDims(), source.GetSpacing())) return copy;
  // The smaller element count bounds the copy, so it stays inside both buffers even if the pool's
  // size differs from the source's.
  const std::size_t n = std::min(copy->GetElementCount(), source.GetElementCount());
  if (n > 0 && source.GetData() != nullptr) std::copy(source.GetData(), source.GetData() + n, copy->GetData());
  return copy;
}

void SetBundleAdjustment(bool on) {
  SystemParameters::Instance().Algorithm().Modify([on](AlgorithmParameters& p) { p.bundleAdjustmentEnable = on; });
}

}  // namespace

// Prepares a catalog for Scan; a call during a running scan returns at once and changes nothing.
// It returns only after the worker has reset the catalog, so the first frame meets the reset
// views.
void QuarraAlgorithm::StartScan(int catalog) {
  if (scanning_.load()) return;
  firstFrame_ = true;
  (void)UpdateCalibrationFile();
  scanning_ = true;

  ParameterManager& parameters = ParameterManager::Instance();
  (void)parameters.SetFeatureGradeForCatalog(catalog);
  const std::filesystem::path config = root_ / "Config" / "config.json";
  std::error_code error;
  // The error_code overload reports a failed query instead of throwing. A missing file is no
  // error: the parameters loaded before stay in force.
  const bool present = std::filesystem::exists(config, error);
  if (error) {
    QLOG_ERROR("Cannot query {}: {}", config.string(), error.message());
  } else if (present) {
    parameters.LoadConfigFile(config);
  }

  {
    LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
    // Empty but non-null meshes replace the old surfaces. RefreshSurface hands them out first, as
    // 30000 and then 30001, so the host sees the catalog emptied before any live block arrives.
    liveMeshes_[catalog] = std::make_shared<Mesh>();
    holeMeshes_[catalog] = std::make_shared<Mesh>();
  }

  // The reset runs as a worker task because the worker is the thread that changes the catalog's
  // views. Bite catalogs keep their cut history and empty views.
  auto reset = taskManager_->EnqueuePtCloudTask(TaskPtCloud::Task::Custom, catalog, [this, catalog] {
    GroupedViews* views = catalogs_.CreateCatalog(catalog);
    if (views == nullptr) return true;
    views->SetDirectionScore(0.0f);
    views->ResetMatchState();
    if (!IsBiteCatalogId(catalog)) {
      cuts_.ClearHistory(catalog);
      views->RemoveEmptyViews();
    }
    return true;
  });
  if (catalogs_.IsBaseOfRestorative(catalog)) SetBundleAdjustment(false);
  reset->Wait();
  // Only after the wait: the reset must have run before the queues are emptied, and no task from
  // before the scan may be left for PopTaken in Scan.
  taskManager_->ClearQueues();

  (void)parameters.VerifyPublished();
  StatisticsMonitor::Instance().ResetAll(catalog);
  IMUHelper::Instance().Reset();
}

// Builds the point and feature clouds on the calling thread, queues them for the worker and
// answers with the result of a task taken from the queue. When there is no such result it returns
// 0 and leaves pose as the caller passed it.
int QuarraAlgorithm::Scan(const FrameBuffers& frame, int catalog, Matrix4x4& pose) {
  StatisticsMonitor& monitor = StatisticsMonitor::Instance();
  monitor.StartAll();
  int result = 0;
  auto task = std::make_shared<TaskPtCloud>(TaskPtCloud::Task::ScanFrame, catalog);
  task->pointCloud = std::make_unique<PtCloud>(catalogs_.PointCloudRecord().Copy());
  if (!rangeImaging_->Run(frame, *task->pointCloud)) {
    QLOG_WARN("PrepareRangeImage fail");
    monitor.RecordAll();
    return 0;
  }
  task->featureCloud = std::make_unique<FeatureCloud>(catalogs_.FeatureCloudRecord().Copy());
  for (const Point* p : task->pointCloud->GetPoints())
    if (p != nullptr) task->featureCloud->Insert(*p);
  // Needs all points inserted first, as the features and then the index are built over the whole
  // cloud.
  task->featureCloud->ComputeFeatures();
  task->featureCloud->BuildIndex();
  rangeImaging_->MirrorColorImage();
  // The task owns copies of both images, since the next call runs rangeImaging_ again while the
  // worker may still be reading this frame. The colour image is copied after mirroring, so the
  // task sees it mirrored.
  task->colourImage = CopyImage<ImageRgb_pool>(rangeImaging_->ColorImage());
  task->pointImage = CopyImage<TImagePool<Point, 2>>(rangeImaging_->PointImage());
  task->frameNumber = rangeImaging_->GetFrameId();
  // Queued last: the worker may start at once, so every field of the task must be set by now.
  taskManager_->Enqueue(task);

  // One frame in flight: an arch run answers with the previous frame's result.
  const bool first = firstFrame_.exchange(false);
  // For an arch catalog, call 1 queues frame 1 and returns 0 without waiting; call 2 queues frame
  // 2 and waits for frame 1. A bite catalog looks for a taken task from its first call on.
  if (!(first && !IsBiteCatalogId(catalog))) {
    std::shared_ptr<TaskPtCloud> taken = taskManager_->PopTaken();
    if (taken) {
      taken->Wait();
      if (taken->pose) {
        pose = *taken->pose;
        result = taken->result;
      } else {
        QLOG_ERROR("Invalid camera pose in task result");
      }
    }
  }
  monitor.RecordAll();
  return result;
}

// Ends a scan in a fixed order: the views are optimised on the worker, the queues emptied, and
// only then are the surfaces built from the final points.
void QuarraAlgorithm::StopScan(int catalog) {
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [this, catalog] {
    if (GroupedViews* views = catalogs_.Find(catalog)) views->ForceViewOptimize();
  });
  taskManager_->ClearQueues();
  DropBiteState(catalog);
  scanning_ = false;
  // The mesh worker's pass ends before the surfaces are rebuilt.
  { std::lock_guard<std::mutex> pass(taskManager_->MeshMutex()); }
  if (!IsBiteCatalogId(catalog) && catalogs_.Find(catalog) != nullptr) {
    // The live mesh must hold the latest points before floating parts are searched in it. The
    // removals make new point changes, which PrepareMesh drains before it builds the surfaces.
    ProcessEvents(catalog, true);
    if (rtsCatalogs_->Find(catalog)) DeleteFloatingSurfaces(catalog, 0.15f);
    PrepareMesh(catalog);
  }
  SetBundleAdjustment(true);
  StatisticsMonitor::Instance().FinishAll(catalog);
}

// Brings the catalog's pending point changes into its live mesh; without a mesh, views or changes
// it does nothing. eventMutex_ makes callers take turns with the shared eventBuffer_.
void QuarraAlgorithm::ProcessEvents(int catalog, bool flush) {
  const std::shared_ptr<RealTimeMergingMesh> live = rtsCatalogs_->Find(catalog);
  GroupedViews* views = catalogs_.Find(catalog);
  if (!live || views == nullptr || views->GetPendingChangeCount() == 0) return;
  std::lock_guard<std::mutex> buffer(eventMutex_);
  ProcessLiveMeshEvents(*views, *live, flush, eventBuffer_);
}

// Rebuilds the complete and hole surfaces that RefreshSurface hands out. Returns 1 when built and
// 0 when there is no live mesh, in which case old surfaces are dropped. A bite id builds nothing
// and returns its distance from 101, so 103 would give 2.
int QuarraAlgorithm::PrepareMesh(int catalog) {
  if (IsBiteCatalogId(catalog)) return catalog - 101;
  ProcessEvents(catalog, true);
  const std::shared_ptr<RealTimeMergingMesh> live = rtsCatalogs_->Find(catalog);
  if (!live) {
    LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
    liveMeshes_.erase(catalog);
    holeMeshes_.erase(catalog);
    return 0;
  }
  auto complete = std::make_shared<Mesh>();
  auto holes = std::make_shared<Mesh>();
  std::vector<PolygonRegion3D> cut;
  cuts_.GetCutRegions(catalog, cut);
  for (PolygonRegion3D& region : cut) region.Offset(live->Parameters().voxelSize);
  const std::array<std::uint8_t, 3> colour = HoleColor();
  {
    // Building the surfaces integrates the blocks: not beside a refresh pass.
    std::lock_guard<std::mutex> pass(taskManager_->MeshMutex());
    live->GetHoleFillingMesh(*complete, *holes, colour[0], colour[1], colour[2], cut);
  }
  // Taken only after the mesh mutex is released. RefreshSurface and GetCompleteMesh lock the gate
  // first and the mesh mutex second; holding them here in the opposite order could deadlock.
  LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
  liveMeshes_[catalog] = std::move(complete);
  holeMeshes_[catalog] = std::move(holes);
  return 1;
}

// Removes the points of floating surface parts from the views and returns how many went. The
// surfaces are not rebuilt here, so the caller follows with PrepareMesh.
int QuarraAlgorithm::DeleteFloatingSurfaces(int catalog, float distance) {
  std::int64_t removed = 0;
  // Locals can be captured by reference because the call returns only after the task has run.
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] {
    GroupedViews* views = catalogs_.Find(catalog);
    const std::shared_ptr<RealTimeMergingMesh> live = rtsCatalogs_->Find(catalog);
    if (views == nullptr || !live) return;
    Mesh surface;
    {
      std::lock_guard<std::mutex> pass(taskManager_->MeshMutex());
      live->GetCompleteMesh(surface);
    }
    FloatingMeshCut::Run(surface, distance, views->Views(), [&](SingleView* view, Point* point) {
      const bool gone = views->RemoveViewPoint(view, point);
      removed += gone ? 1 : 0;
      return gone;
    });
  });
  if (removed > 0) QLOG_INFO("Floating surfaces of catalog {}: {} points removed", catalog, removed);
  return static_cast<int>(std::min<std::int64_t>(removed, INT32_MAX));
}

// Gives the host one piece per call and returns its id: first the prepared surfaces, then queued
// live blocks, then, outside a scan, a refresh of the live mesh itself. Returns -1 without a live
// mesh, or when a scan has nothing queued.
int QuarraAlgorithm::RefreshSurface(int catalog, std::shared_ptr<Mesh>& mesh) {
  const std::shared_ptr<RealTimeMergingMesh> live = rtsCatalogs_->Find(catalog);
  if (!live) return -1;
  LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
  for (auto [surfaces, id] : {std::pair{&liveMeshes_, 30000}, std::pair{&holeMeshes_, 30001}}) {
    auto found = surfaces->find(catalog);
    if (found != surfaces->end() && found->second) {
      mesh = std::move(found->second);
      // Erased once moved out, so each prepared surface is delivered once and the next call goes
      // on to the other one or to the blocks.
      surfaces->erase(found);
      return id;
    }
  }
  LiveBlock block;
  if (liveBlocks_.PopOf(catalog, block)) {
    // A block without a mesh is delivered as an empty mesh, so the host still learns that this
    // index has no surface.
    mesh = block.mesh ? std::shared_ptr<Mesh>(std::move(block.mesh)) : std::make_shared<Mesh>();
    return block.index;
  }
  if (scanning_.load()) return -1;
  if (!mesh) mesh = std::make_shared<Mesh>();
  std::lock_guard<std::mutex> pass(taskManager_->MeshMutex());
  return live->RefreshSurface(*mesh);
}

int QuarraAlgorithm::GetCompleteMesh(int catalog, Mesh& mesh) {
  const std::shared_ptr<RealTimeMergingMesh> live = rtsCatalogs_->Find(catalog);
  if (!live) return -1;
  LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
  std::lock_guard<std::mutex> pass(taskManager_->MeshMutex());
  live->GetCompleteMesh(mesh);
  return 1;
}

// Each component keeps its low 8 bits, so 256 becomes 0. During a scan only the colour is stored;
// PrepareMesh reads it when StopScan rebuilds the catalog.
void QuarraAlgorithm::SetHoleColor(int r, int g, int b) {
  holeColor_[0] = static_cast<std::uint8_t>(r);
  holeColor_[1] = static_cast<std::uint8_t>(g);
  holeColor_[2] = static_cast<std::uint8_t>(b);
  SetRefineHoleColor(HoleColor());  // the refines take the host's colour too
  if (scanning_.load()) return;
  std::vector<std::int32_t> ids;
  rtsCatalogs_->GetCatalogIds(ids);
  for (std::int32_t id : ids)
    if (rtsCatalogs_->Find(id)) PrepareMesh(id);
}

std::array<std::uint8_t, 3> QuarraAlgorithm::HoleColor() const {
  return {holeColor_[0].load(), holeColor_[1].load(), holeColor_[2].load()};
}

int QuarraAlgorithm::CutRegion(int catalog, const PolygonRegion3D& region) {
  if (IsBiteCatalogId(catalog)) return 0;
  bool cut = false;
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog,
                                       [&] { cut = cuts_.Cut(catalog, region); });
  // Only a cut that changed the catalog costs a rebuild, and it also makes the bite recognition
  // state for the catalog outdated.
  if (cut) {
    PrepareMesh(catalog);
    DropBiteState(catalog);
  }
  return cut ? 1 : 0;
}

int QuarraAlgorithm::UndoCutRegion(int catalog) {
  if (IsBiteCatalogId(catalog)) return 0;
  bool undone = false;
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [&] { undone = cuts_.Undo(catalog); });
  if (undone) {
    PrepareMesh(catalog);
    DropBiteState(catalog);
  }
  return undone ? 1 : 0;
}

void QuarraAlgorithm::DropBiteState(int catalog) {
  std::lock_guard<std::recursive_mutex> lock(bite_->lock);
  bite_->recognize->ClearCatalog(catalog);
}

void QuarraAlgorithm::SetAvailableMemoryProbe(std::function<std::int64_t()> probe) {
  std::lock_guard<std::mutex> lock(probeMutex_);
  availableMemory_ = std::move(probe);
}

// The probe runs with probeMutex_ held, so it must not call back into this method or
// SetAvailableMemoryProbe. An empty probe selects the platform's own figure.
std::int64_t QuarraAlgorithm::AvailableMemoryInMB() const {
  std::lock_guard<std::mutex> lock(probeMutex_);
  return availableMemory_ ? availableMemory_() : os::GetAvailableMemoryInMB();
}

}  // namespace quarra
