// Restorative catalogs: copies of a scanned catalog, and their circles, for the catalog
// on the point-cloud worker and for its hybrid live mesh on the calling thread.
#include <exception>
#include <future>
#include <mutex>

#include "engine/core/util/Log.h"
#include "engine/frame/HybirdViews.h"
#include "engine/frame/QuarraAlgorithm.h"

namespace quarra {

namespace {

// Waits for the caller's own task and takes it off the taken queue; its result.
int Finish(ThreadTaskManager& manager, const std::shared_ptr<TaskPtCloud>& task) {
  task->Wait();
  manager.Forget(task);
  return task->result;
}

}  // namespace

int QuarraAlgorithm::RebuildAfter(ThreadTaskManager& manager, const std::shared_ptr<TaskPtCloud>& rewrite,
                                  int catalog) {
  // The rebuild drains the catalog's point changes on this thread: not while the
  // worker writes the catalog.
  const int result = Finish(manager, rewrite);
  PrepareMesh(catalog);
  return result;
}

int QuarraAlgorithm::RewriteCatalogCache(int catalog) {
  GroupedViews* views = catalogs_.Find(catalog);
  // A gone catalog's saved data goes; a catalog in memory is written over it, each
  // file replaced atomically, so the old data stays readable until then.
  if (views == nullptr) return GroupedViews::EraseCache(root_, catalog) ? 1 : 0;
  return views->Write(root_, catalog) ? 1 : 0;
}

int QuarraAlgorithm::CopyRestorativeCatalog(int base, int restorative) {
  if (catalogs_.Find(base) == nullptr) return -1;
  ThreadTaskManager& manager = *taskManager_;
  auto copy = manager.EnqueuePtCloudTask(TaskPtCloud::Task::Custom, restorative, [this, base, restorative] {
    GroupedViews* views = catalogs_.CreateRestorativeCatalog(restorative, base);
    if (views == nullptr) return false;
    if (auto* hybrid = dynamic_cast<HybirdViews*>(views)) hybrid->Sync();
    return true;
  });
  // Meanwhile the live mesh: the mesh worker must not refresh it while it syncs.
  auto meshCopy = std::async(std::launch::async, [this, &manager, base, restorative] {
    std::shared_ptr<RealTimeMergingMesh> mesh = rtsCatalogs_->CreateHybridFrom(restorative, base);
    if (!mesh) return false;
    if (auto* hybrid = dynamic_cast<RealTimeHybirdMesh*>(mesh.get())) {
      std::lock_guard lock(manager.MeshMutex());
      hybrid->Sync();
    }
    return true;
  });
  const bool catalogCopied = Finish(manager, copy) == 1;
  bool meshCopied = false;
  try {
    meshCopied = meshCopy.get();
  } catch (const std::exception& error) {
    QLOG_ERROR("Live mesh copy of catalog {} failed: {}", base, error.what());
  }
  if (!catalogCopied || !meshCopied) return 0;
  auto rewrite = manager.EnqueuePtCloudTask(TaskPtCloud::Task::Custom, restorative,
                                            [this, restorative] { return RewriteCatalogCache(restorative) == 1; });
  return RebuildAfter(manager, rewrite, restorative);
}

int QuarraAlgorithm::SetRestorativeRegions(int catalog, const Circles3D& circles) {
  auto* views = dynamic_cast<HybirdViews*>(catalogs_.Find(catalog));
  std::shared_ptr<RealTimeMergingMesh> mesh = rtsCatalogs_->Find(catalog);
  auto* hybridMesh = dynamic_cast<RealTimeHybirdMesh*>(mesh.get());
  if (views == nullptr || hybridMesh == nullptr) return -1;
  ThreadTaskManager& manager = *taskManager_;
  auto set = manager.EnqueuePtCloudTask(TaskPtCloud::Task::Custom, catalog,
                                        [views, circles] { return views->SetRestorativeRegions(circles); });
  {
    std::lock_guard lock(manager.MeshMutex());
    hybridMesh->Sync(circles);
  }
  // A catalog that refused the circles keeps its old ones: no success to report.
  if (Finish(manager, set) != 1) return 0;
  auto rewrite = manager.EnqueuePtCloudTask(TaskPtCloud::Task::Custom, catalog,
                                            [this, catalog] { return RewriteCatalogCache(catalog) == 1; });
  return RebuildAfter(manager, rewrite, catalog);
}

}  // namespace quarra
