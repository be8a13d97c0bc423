/*
 * Keeps one shared mesh per catalog id in an ordered map and creates meshes on demand from a copy
 * of the current parameters. Every access to the map holds mutex_, but the returned pointer is
 * used outside it, so the lock protects the table and not the meshes. Swap and Erase move pointers
 * only; no mesh data is copied.
 */
#include "engine/registration/livemesh/RealTimeMergingCatalogs.h"

#include <utility>

namespace quarra {

RealTimeMergingCatalogs::RealTimeMergingCatalogs(const RtsMergingCatalogsParameters& parameters) {
  params_.Set(parameters);
}

RealTimeMergingCatalogs::~RealTimeMergingCatalogs() = default;

std::shared_ptr<RealTimeMergingMesh> RealTimeMergingCatalogs::GetOrCreateMesh(std::int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Indexing inserts a null entry for a new id, which the next line fills.
  auto& mesh = meshes_[id];
  if (!mesh) mesh = std::make_shared<RealTimeMergingMesh>(params_.Copy());
  return mesh;
}

std::shared_ptr<RealTimeMergingMesh> RealTimeMergingCatalogs::GetOrCreateHybridMesh(std::int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& mesh = meshes_[id];
  if (!mesh) mesh = std::make_shared<RealTimeHybirdMesh>(params_.Copy());
  return mesh;
}

std::shared_ptr<RealTimeMergingMesh> RealTimeMergingCatalogs::CreateHybridFrom(std::int32_t id,
                                                                               std::int32_t sourceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested first, since a mesh cannot be its own source.
  if (id == sourceId) return nullptr;
  auto source = meshes_.find(sourceId);
  if (source == meshes_.end() || !source->second) return nullptr;
  auto& mesh = meshes_[id];
  // The constructor reads the source's parameters, not the current record, so both meshes share
  // one voxel grid.
  if (!mesh) mesh = std::make_shared<RealTimeHybirdMesh>(source->second);
  return mesh;
}

std::shared_ptr<RealTimeMergingMesh> RealTimeMergingCatalogs::Find(std::int32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = meshes_.find(id);
  return it == meshes_.end() ? nullptr : it->second;
}

void RealTimeMergingCatalogs::GetCatalogIds(std::vector<std::int32_t>& ids) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ids.clear();
  for (const auto& [id, mesh] : meshes_) ids.push_back(id);
}

void RealTimeMergingCatalogs::Swap(std::int32_t a, std::int32_t b) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto first = meshes_.find(a);
  auto second = meshes_.find(b);
  if (first != meshes_.end() && second != meshes_.end()) {
    // With a equal to b both lookups find the same entry and the swap changes nothing.
    std::swap(first->second, second->second);
  } else if (first != meshes_.end()) {
    meshes_[b] = std::move(first->second);
    meshes_.erase(a);
  } else if (second != meshes_.end()) {
    meshes_[a] = std::move(second->second);
    meshes_.erase(b);
  }
}

bool RealTimeMergingCatalogs::Erase(std::int32_t id) {
  // Declared before the lock: if this was the last reference, the mesh is destroyed after the
  // mutex is released.
  std::shared_ptr<RealTimeMergingMesh> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = meshes_.find(id);
  if (it == meshes_.end()) return false;
  gone = std::move(it->second);
  meshes_.erase(it);
  return true;
}

void RealTimeMergingCatalogs::ClearAll() {
  std::map<std::int32_t, std::shared_ptr<RealTimeMergingMesh>> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  // The table is emptied in one step, and the meshes are released after unlocking, as in Erase.
  gone.swap(meshes_);
}

}  // namespace quarra
