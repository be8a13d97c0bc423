/*
 * Keeps the refine state in function-local statics, created on first use and shared by every
 * caller in the process. Status entries are atomics and need no lock, while the run's catalogs and
 * hole colour share one mutex and the mesh store has its own. Meshes go in and out of the store as
 * copies, so no caller holds a reference into it.
 */
#include "engine/frame/RefineRuns.h"

#include <atomic>
#include <set>

namespace quarra {
namespace {

// Entries start at 0, so an id that was never refined reads 0, while an id outside the table reads
// -1.
std::array<std::atomic<std::int32_t>, kRefineStatusCount>& StatusTable() {
  static std::array<std::atomic<std::int32_t>, kRefineStatusCount> table{};
  return table;
}

struct RunState {
  std::mutex mutex;
  std::set<int> catalogs;
  // Used by refines until the host sets a colour.
  std::array<std::uint8_t, 3> holeColour{190, 190, 190};
};

RunState& Run() {
  static RunState state;
  return state;
}

}  // namespace

bool HasRefineStatusEntry(int catalog) { return catalog >= 0 && catalog < kRefineStatusCount; }

std::int32_t RefineStatus(int catalog) {
  if (!HasRefineStatusEntry(catalog)) return -1;
  return StatusTable()[static_cast<std::size_t>(catalog)].load();
}

void SetRefineStatus(int catalog, std::int32_t value) {
  if (HasRefineStatusEntry(catalog)) StatusTable()[static_cast<std::size_t>(catalog)].exchange(value);
}

void SetAllRefineStatus(std::int32_t value) {
  for (auto& entry : StatusTable()) entry.exchange(value);
}

RefineLocks& SharedRefineLocks() {
  static RefineLocks locks;
  return locks;
}

std::mutex& CatalogRefineLock(int catalog) {
  static std::array<std::mutex, kRefineStatusCount> locks;
  // Ids without an entry share the lock of catalog 0, which keeps the index in range: 300 and -1
  // both lock entry 0.
  return locks[static_cast<std::size_t>(HasRefineStatusEntry(catalog) ? catalog : 0)];
}

void SetRefineRunCatalogs(const std::vector<int>& catalogs) {
  std::lock_guard<std::mutex> guard(Run().mutex);
  Run().catalogs = std::set<int>(catalogs.begin(), catalogs.end());
}

bool IsInRefineRun(int catalog) {
  std::lock_guard<std::mutex> guard(Run().mutex);
  return Run().catalogs.count(catalog) != 0;
}

void SetRefineHoleColor(const std::array<std::uint8_t, 3>& colour) {
  std::lock_guard<std::mutex> guard(Run().mutex);
  Run().holeColour = colour;
}

std::array<std::uint8_t, 3> RefineHoleColor() {
  std::lock_guard<std::mutex> guard(Run().mutex);
  return Run().holeColour;
}

// Types 1 to 3 turn on boundary cleaning. Type 2 also sets roiResolution to 0.08; type 3 sets it
// to 0.05, resolution to 0.07, and skips three steps inside the region.
RefineParameters RefineParametersForType(int type) {
  RefineParameters p;
  p.modelBoundaryCleaning = type == 1 || type == 2 || type == 3;
  if (type == 2) p.roiResolution = 0.08f;
  if (type == 3) {
    p.resolution = 0.07f;
    p.roiResolution = 0.05f;
    p.skipEraseUnconnectedComponentsInRegion = true;
    p.skipHoleCleanerInRegion = true;
    p.skipHoleFillingInRegion = true;
  }
  return p;
}

void RefinedMeshStore::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  meshes_.clear();
}

bool RefinedMeshStore::Insert(int catalog, const Mesh& mesh) {
  std::lock_guard<std::mutex> guard(mutex_);
  // try_emplace copies the mesh only when the id is new.
  return meshes_.try_emplace(catalog, mesh).second;
}

std::optional<Mesh> RefinedMeshStore::Copy(int catalog) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = meshes_.find(catalog);
  if (found == meshes_.end()) return std::nullopt;
  return found->second;
}

bool RefinedMeshStore::Replace(int catalog, const Mesh& mesh) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = meshes_.find(catalog);
  if (found == meshes_.end()) return false;
  // Assigned in place under the lock, so a concurrent Copy gets the old mesh or the new one, never
  // a mix.
  found->second = mesh;
  return true;
}

std::vector<int> RefinedMeshStore::Catalogs() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<int> ids;
  for (const auto& [id, mesh] : meshes_) ids.push_back(id);
  return ids;
}

RefinedMeshStore& RefinedMeshes() {
  static RefinedMeshStore store;
  return store;
}

}  // namespace quarra
