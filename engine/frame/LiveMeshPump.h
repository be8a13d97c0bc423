#pragma once
// The engine's side of the live meshes: moving a catalog's point changes into its
// live mesh in batches, and the hole filler of mesh finishing behind the live meshes'
// seam.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/frame/GroupedViews.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"

namespace quarra {

// Block surfaces the mesh worker made, waiting for the host: (catalog, block index,
// surface); an empty surface tells the host to drop the block.
struct LiveBlock {
  int catalog = -1;
  std::int32_t index = -1;
  std::unique_ptr<Mesh> mesh;
};

class LiveBlockQueue {
 public:
  void Push(LiveBlock block);
  // False when none waits.
  bool Pop(LiveBlock& out);
  // The oldest block of one catalog; false when none of it waits.
  bool PopOf(int catalog, LiveBlock& out);
  std::size_t Size() const;
  void Clear();
  // The blocks of catalog a become b's and those of b a's.
  void SwapCatalogs(int a, int b);

 private:
  std::deque<LiveBlock> blocks_;
  mutable std::mutex mutex_;
};

// Refreshes the mesh until it has nothing left to do, queueing each block surface.
// Returns the number of blocks queued.
std::int32_t RefreshLiveMesh(int catalog, RealTimeMergingMesh& mesh, LiveBlockQueue& queue);

// Changes pulled per batch: 100,000 when draining, else a fifth of the backlog held
// within [10,000, 100,000].
std::int32_t LiveMeshBatchSize(std::int32_t pending, bool drain);

// The most changes one batch takes: the size of a change buffer.
inline constexpr std::int32_t kLiveMeshBatchLimit = 100000;

// One batch of the catalog's pending changes into the mesh; when draining, batches
// until no change comes. Returns the number of changes applied. Runs on the thread
// that scans the catalog (the views are read without their lock). The batches pass
// through `buffer`, sized once to kLiveMeshBatchLimit records.
std::int64_t ProcessLiveMeshEvents(GroupedViews& views, RealTimeMergingMesh& mesh, bool drain,
                                   std::vector<ViewPointChange>& buffer);
std::int64_t ProcessLiveMeshEvents(GroupedViews& views, RealTimeMergingMesh& mesh, bool drain);

// The live meshes fill holes with mesh finishing's flat fill: patches of 40 loop
// vertices or more into the first mesh, in the hole colour, the others into the second.
void InstallLiveHoleFiller();

}  // namespace quarra
