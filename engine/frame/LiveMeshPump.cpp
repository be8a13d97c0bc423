#include "engine/frame/LiveMeshPump.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/finishing/holes/HoleFiller.h"

namespace quarra {

void LiveBlockQueue::Push(LiveBlock block) {
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.push_back(std::move(block));
}

bool LiveBlockQueue::Pop(LiveBlock& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (blocks_.empty()) return false;
  out = std::move(blocks_.front());
  blocks_.pop_front();
  return true;
}

std::size_t LiveBlockQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

void LiveBlockQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.clear();
}

std::int32_t RefreshLiveMesh(int catalog, RealTimeMergingMesh& mesh, LiveBlockQueue& queue) {
  std::int32_t queued = 0;
  for (;;) {
    auto surface = std::make_unique<Mesh>();
    const std::int32_t index = mesh.RefreshSurface(*surface);
    if (index < 0) return queued;
    queue.Push(LiveBlock{catalog, index, std::move(surface)});
    ++queued;
  }
}

std::int32_t LiveMeshBatchSize(std::int32_t pending, bool drain) {
  constexpr std::int32_t kLeast = 10000, kMost = 100000;
  if (drain) return kMost;
  const std::int32_t share = static_cast<std::int32_t>(0.2 * static_cast<double>(std::max(pending, 0)));
  return std::clamp(share, kLeast, kMost);
}

std::int64_t ProcessLiveMeshEvents(GroupedViews& views, RealTimeMergingMesh& mesh, bool drain) {
  std::vector<ViewPointChange> batch;
  std::int64_t applied = 0;
  for (;;) {
    const std::int32_t limit = LiveMeshBatchSize(views.GetPendingChangeCount(), drain);
    batch.clear();
    ViewPointChange change;
    while (static_cast<std::int32_t>(batch.size()) < limit && views.PopChange(change)) batch.push_back(change);
    if (batch.empty()) break;
    mesh.ApplyChanges(batch.data(), static_cast<std::int32_t>(batch.size()));
    applied += static_cast<std::int64_t>(batch.size());
    if (!drain) break;
  }
  return applied;
}

void InstallLiveHoleFiller() {
  SetLiveHoleFiller([](Mesh& surface, const float colour[3], const std::vector<PolygonRegion3D>* regions, Mesh& out,
                       Mesh& out2) {
    HoleFiller filler(&surface);
    filler.SetColour(colour[0], colour[1], colour[2]);
    if (!filler.FillHolesFlat(true, regions)) return false;
    filler.SplitPatches(out, out2, HoleFiller::kUniformColourVertices);
    return true;
  });
}

}  // namespace quarra
