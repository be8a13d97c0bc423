// Whole catalogs between scans: clearing, swapping, and the saved scan data of the
// cache folder (written, read back by a later engine, listed, erased). The catalog
// work runs on the point-cloud worker, one task at a time.
#include <algorithm>
#include <charconv>
#include <regex>
#include <set>
#include <string>
#include <system_error>

#include "engine/core/memory/MemoryManager.h"
#include "engine/core/util/Log.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/LiveSurfaceGate.h"
#include "engine/frame/QuarraAlgorithm.h"
#include "engine/frame/StatisticsMonitor.h"
#include "platform/Os.h"

namespace quarra {

namespace {

constexpr const char* kCatalogFilePrefix = "GroupedViews_";
constexpr const char* kCatalogFileSuffix = ".bin";

// The id of "GroupedViews_<id>.bin", nothing more and nothing less; false otherwise.
bool ParseCatalogFileName(const std::string& name, int& id) {
  const std::string prefix = kCatalogFilePrefix, suffix = kCatalogFileSuffix;
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size() - suffix.size();
  const auto [end, error] = std::from_chars(first, last, id);
  return error == std::errc() && end == last;
}

// Exchanges the entries of a and b; an entry of only one of them moves to the other.
template <typename Map>
void SwapEntries(Map& map, int a, int b) {
  auto first = map.extract(a);
  auto second = map.extract(b);
  if (first) {
    first.key() = b;
    map.insert(std::move(first));
  }
  if (second) {
    second.key() = a;
    map.insert(std::move(second));
  }
}

}  // namespace

int QuarraAlgorithm::ClearCatalogPermanently(int catalog) {
  ThreadTaskManager& manager = *taskManager_;
  // The restorative copies go with their base, and so do their live meshes.
  std::vector<int> gone{catalog};
  manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [this, catalog, &gone] {
    for (std::size_t k = 0; k < gone.size(); ++k)
      for (const auto& [id, views] : catalogs_.GetCatalogs())
        if (catalogs_.GetBaseCatalog(id) == gone[k] && std::find(gone.begin(), gone.end(), id) == gone.end())
          gone.push_back(id);
    if (GroupedViews* views = catalogs_.Find(catalog)) views->ResetMatchState();
    catalogs_.RemoveCatalog(catalog);
    cuts_.ClearHistory(catalog);
  });
  std::vector<std::int32_t> meshes;
  rtsCatalogs_->GetCatalogIds(meshes);
  if (!meshes.empty()) {
    {
      std::lock_guard lock(manager.MeshMutex());
      for (int id : gone) rtsCatalogs_->Erase(id);
    }
    // Without their live meshes the surfaces waiting for the host are emptied.
    for (int id : gone) PrepareMesh(id);
  }
  if (textureManager_) textureManager_->RemoveCatalog(catalog);
  DropBiteState(catalog);
  MemoryManager::Instance().ReleaseFreeMemory();
  return 1;
}

int QuarraAlgorithm::EraseCatalogCache(int catalog) {
  // Without a root the cache would be looked for in the host's working folder.
  if (root_.empty()) return 0;
  int result = 0;
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [this, catalog, &result] {
    result = catalogs_.Find(catalog) != nullptr || GroupedViews::EraseCache(root_, catalog) ? 1 : 0;
  });
  return result;
}

void QuarraAlgorithm::SwapCatalogs(int a, int b) {
  catalogs_.Swap(a, b);
  rtsCatalogs_->Swap(a, b);
  // The surfaces waiting for the host follow their live meshes.
  LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
  for (auto* surfaces : {&liveMeshes_, &holeMeshes_}) SwapEntries(*surfaces, a, b);
  liveBlocks_.SwapCatalogs(a, b);
}

int QuarraAlgorithm::EraseSavedModels() {
  // One file that cannot go (held open elsewhere) leaves the others to go still.
  static const std::regex stems("SingleView|GroupedViews|ViewMatches|image_|ViewImages|colorLibraries",
                                std::regex::ECMAScript | std::regex::icase);
  if (root_.empty()) return 0;
  const std::filesystem::path cache = root_ / "Cache";
  int result = 1;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!std::regex_search(name, stems)) continue;
    std::error_code removeError;
    std::filesystem::remove(it->path(), removeError);
    if (removeError) {
      QLOG_ERROR("Failed to delete {}: {}", it->path().string(), removeError.message());
      result = 0;
    }
  }
  if (ec) {
    QLOG_ERROR("Failed to list {}: {}", cache.string(), ec.message());
    result = 0;
  }
  // Nothing is saved any more: the next write writes every view again.
  taskManager_->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, -1, [this] {
    for (const auto& [id, views] : catalogs_.GetCatalogs())
      for (const auto& [index, view] : views->Views())
        if (view) view->MarkUnsaved();
  });
  return result;
}

int QuarraAlgorithm::WriteScanData() {
  if (root_.empty()) return 0;
  ThreadTaskManager& manager = *taskManager_;
  manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, -1, [this] { catalogs_.SyncAll(); });
  for (int id : catalogs_.GetDefaultCatalogIds()) {
    bool written = false;
    manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, id, [this, id, &written] {
      GroupedViews* views = catalogs_.Find(id);
      // Each file is replaced atomically: the old data stays readable until the new is in place.
      if (views != nullptr) {
        written = views->Write(root_, id);
      } else {
        GroupedViews::EraseCache(root_, id);
        written = true;
      }
    });
    if (!written) return 0;
  }
  return 1;
}

int QuarraAlgorithm::ReadScanData() {
  for (const auto& [id, views] : catalogs_.GetCatalogs()) ClearCatalogPermanently(id);
  ThreadTaskManager& manager = *taskManager_;
  manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, -1, [this] { catalogs_.ClearAll(); });
  {
    std::lock_guard lock(manager.MeshMutex());
    rtsCatalogs_->ClearAll();
  }
  liveBlocks_.Clear();
  // Unlike a reset, the parameter records stay bound: the next scan, the setters and
  // the refine read them.
  StatisticsMonitor::Instance().Clear();
  int read = 0;
  for (int id : catalogs_.GetDefaultCatalogIds()) read |= ReadCatalog(id);
  return read;
}

int QuarraAlgorithm::ReadCatalog(int catalog) {
  if (root_.empty()) return 0;
  ThreadTaskManager& manager = *taskManager_;
  bool read = false;
  manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [this, catalog, &read] {
    GroupedViews* views = catalogs_.CreateCatalog(catalog);
    if (views == nullptr || !views->Read(root_, catalog)) return;
    views->UpdateAllFeatureIndexes();
    read = true;
    // The read views reach the live mesh on the thread that scans the catalog.
    ProcessLiveMeshEvents(*views, *LiveMeshOf(catalog), true);
  });
  if (read) {
    PrepareMesh(catalog);
    return 1;
  }
  manager.EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog,
                                 [this, catalog] { catalogs_.RemoveCatalog(catalog); });
  return 0;
}

std::vector<int> QuarraAlgorithm::GetCatalogsInScanData() const {
  if (root_.empty()) return {};
  std::vector<std::string> names;
  os::ListFolder(root_ / "Cache", "GroupedViews_*.bin", names);
  std::set<int> ids;
  for (const std::string& name : names) {
    int id = 0;
    if (ParseCatalogFileName(name, id)) ids.insert(id);
  }
  return {ids.begin(), ids.end()};
}

}  // namespace quarra
