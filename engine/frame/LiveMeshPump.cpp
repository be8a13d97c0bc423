/*
 * Carries point changes from a catalog's views into its live mesh, and the mesh's refreshed blocks
 * into a queue. Changes are popped into a buffer and applied as one batch; a later refresh pushes
 * the resulting surfaces. The queue locks its own mutex in every method, so producer and consumer
 * may be different threads, but the views and the mesh get no lock here.
 */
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

bool LiveBlockQueue::PopOf(int catalog, LiveBlock& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find_if(blocks_.begin(), blocks_.end(), [catalog](const LiveBlock& b) { return b.catalog == catalog; });
  if (found == blocks_.end()) return false;
  // Moved out before the erase, which destroys the element; blocks of other catalogs keep their
  // order.
  out = std::move(*found);
  blocks_.erase(found);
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

void LiveBlockQueue::SwapCatalogs(int a, int b) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LiveBlock& block : blocks_) {
    if (block.catalog == a) {
      // The else keeps a block just moved from a to b from being turned straight back.
      block.catalog = b;
    } else if (block.catalog == b) {
      block.catalog = a;
    }
  }
}

std::int32_t RefreshLiveMesh(int catalog, RealTimeMergingMesh& mesh, LiveBlockQueue& queue) {
  std::int32_t queued = 0;
  for (;;) {
    // A new mesh each round, since the queue takes ownership of the last one; a negative index
    // drops the unused one.
    auto surface = std::make_unique<Mesh>();
    const std::int32_t index = mesh.RefreshSurface(*surface);
    if (index < 0) return queued;
    queue.Push(LiveBlock{catalog, index, std::move(surface)});
    ++queued;
  }
}

std::int32_t LiveMeshBatchSize(std::int32_t pending, bool drain) {
  constexpr std::int32_t kLeast = 10000, kMost = kLiveMeshBatchLimit;
  if (drain) return kMost;
  // A backlog of 30,000 gives 6,000, raised to 10,000; 200,000 gives 40,000; 600,000 gives
  // 120,000, cut to 100,000.
  const std::int32_t share = static_cast<std::int32_t>(0.2 * static_cast<double>(std::max(pending, 0)));
  return std::clamp(share, kLeast, kMost);
}

std::int64_t ProcessLiveMeshEvents(GroupedViews& views, RealTimeMergingMesh& mesh, bool drain,
                                   std::vector<ViewPointChange>& buffer) {
  // The buffer only ever grows here, and no batch limit exceeds its size, so the pop loop below
  // stays in range.
  if (buffer.size() < static_cast<std::size_t>(kLiveMeshBatchLimit)) buffer.resize(kLiveMeshBatchLimit);
  std::int64_t applied = 0;
  for (;;) {
    const std::int32_t limit = LiveMeshBatchSize(views.GetPendingChangeCount(), drain);
    std::int32_t taken = 0;
    while (taken < limit && views.PopChange(buffer[static_cast<std::size_t>(taken)])) ++taken;
    if (taken == 0) break;
    mesh.ApplyChanges(buffer.data(), taken);
    applied += taken;
    // Without draining, changes beyond the limit stay pending for the next call.
    if (!drain) break;
  }
  return applied;
}

std::int64_t ProcessLiveMeshEvents(GroupedViews& views, RealTimeMergingMesh& mesh, bool drain) {
  std::vector<ViewPointChange> buffer;
  return ProcessLiveMeshEvents(views, mesh, drain, buffer);
}

void InstallLiveHoleFiller() {
  SetLiveHoleFiller([](Mesh& surface, const float colour[3], const std::vector<PolygonRegion3D>* regions, Mesh& out,
                       Mesh& out2) {
    HoleFiller filler(&surface);
    filler.SetColour(colour[0], colour[1], colour[2]);
    // On failure neither output mesh is written here.
    if (!filler.FillHolesFlat(true, regions)) return false;
    filler.SplitPatches(out, out2, HoleFiller::kUniformColourVertices);
    return true;
  });
}

}  // namespace quarra
