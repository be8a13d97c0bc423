/*
 * Turns point changes into a set of block surfaces that are refreshed one at a time. ApplyChanges
 * keeps a copy of every inserted record per view, so that a later change, removal or RemoveView
 * can withdraw it by adding the same point with its weight negated. AddPointToBlocks creates
 * blocks on demand, and RefreshSurface hands out dropped blocks, then flagged ones, then the one
 * with the most pending points. ExtractSurface instead joins the cells of all blocks into one
 * mesh, which GetHoleFillingMesh cleans and passes to the hole filler. Where both locks are
 * needed, the surface lock is taken before the active-block lock.
 */
#include "engine/registration/livemesh/RealTimeMergingMesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/util/Log.h"
#include "engine/registration/fusion/MarchingCubesWorker.h"

namespace quarra {
namespace {

// A function-local static is built on first use, so a filler may be set even during static
// initialisation of another source file.
std::mutex& FillerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference: the caller must hold FillerMutex for as long as it uses it, as both
// users here do.
LiveHoleFiller& Filler() {
  static LiveHoleFiller filler;
  return filler;
}

// Finds no hole: the finished catalog then has no patch meshes.
bool NoHoles(Mesh&, const float*, const std::vector<PolygonRegion3D>*, Mesh& out, Mesh& out2) {
  out.Clear();
  out2.Clear();
  return true;
}

// Rounds toward zero, so -0.02 gives 0 and not -1. The value must be finite and fit 32 bits, since
// the conversion is undefined otherwise.
std::int32_t Trunc(float v) { return static_cast<std::int32_t>(v); }

}  // namespace

// An empty function brings back the NoHoles behaviour, because FillHoles tests the filler before
// calling it.
void SetLiveHoleFiller(LiveHoleFiller filler) {
  std::lock_guard<std::mutex> lock(FillerMutex());
  Filler() = std::move(filler);
}

RealTimeMergingMesh::RealTimeMergingMesh(const RtsMergingCatalogsParameters& parameters) : params_(parameters) {
  RtsMergingCatalogsParameters& p = params_;
  // Rounds up to whole voxels, then stretches the block to fit them: a block size of 10 with
  // voxels of 0.3 gives 33.33, hence 34 voxels and a block size of 10.2. All later block
  // arithmetic relies on this adjusted size, not on the one passed in.
  p.voxelsPerBlock = Trunc(p.blockSize / p.voxelSize + 0.9999f);
  p.blockSize = static_cast<float>(p.voxelsPerBlock) * p.voxelSize;
  // The working volume is a cube centred on zero, so one number serves as the lower corner on all
  // three axes: an extent of 40 gives -20.
  origin_ = -p.extent * 0.5f;
  inverseBlockSize_ = 1.0f / p.blockSize;
  p.overlap = 2;
  // Must follow the adjustment of blockSize. Rounding up lets the last block stick out past the
  // extent rather than leave a strip uncovered.
  blocksPerAxis_ = Trunc(p.extent / p.blockSize + 0.9999f);
  const std::size_t n = static_cast<std::size_t>(std::max(blocksPerAxis_, 0));
  blockGrid_.assign(n * n * n, VoxelType{});
}

RealTimeMergingMesh::~RealTimeMergingMesh() { Clear(); }

bool RealTimeMergingMesh::IsUsable(const Point& point) {
  // A NaN weight passes the magnitude test and a NaN coordinate would reach the
  // truncation that picks the block: both are dropped here.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z) || !std::isfinite(point.weight)) {
    return false;
  }
  // The magnitude is tested because withdrawals arrive with a negative weight and have to pass
  // exactly when the original insertion did.
  return std::fabs(point.weight) >= kNegligibleWeight;
}

// Records live in chunks of 1024, so index 2500 is element 452 of chunk 2. Growing the list moves
// only the chunk pointers, and a slot address stays valid until the view is removed or the mesh
// cleared.
Point* RealTimeMergingMesh::GetPointSlot(std::int32_t viewId, std::int32_t pointIndex) {
  if (pointIndex < 0) return nullptr;
  ChunkList& chunks = pointRecords_[viewId];
  const std::size_t chunk = static_cast<std::size_t>(pointIndex / kChunkSize);
  while (chunks.size() <= chunk) {
    Chunk fresh(new Point[kChunkSize]);
    // Weight 0 marks a slot as holding no record; RemoveView skips such slots and ApplyChanges
    // withdraws nothing for them.
    for (std::int32_t i = 0; i < kChunkSize; ++i) fresh[i].weight = 0.0f;
    chunks.push_back(std::move(fresh));
  }
  return &chunks[chunk][pointIndex % kChunkSize];
}

Point* RealTimeMergingMesh::FindPointSlot(std::int32_t viewId, std::int32_t pointIndex) {
  if (pointIndex < 0) return nullptr;
  // A lookup through find leaves the map alone, where operator[] would create an entry for an
  // unknown view.
  auto it = pointRecords_.find(viewId);
  if (it == pointRecords_.end()) return nullptr;
  const std::size_t chunk = static_cast<std::size_t>(pointIndex / kChunkSize);
  if (chunk >= it->second.size() || !it->second[chunk]) return nullptr;
  return &it->second[chunk][pointIndex % kChunkSize];
}

// Puts the point into one or two blocks per axis, hence up to eight near a block corner. The
// choice depends on position alone, so a withdrawal reaches the same blocks as the insertion it
// cancels.
void RealTimeMergingMesh::AddPointToBlocks(const Point& point) {
  if (!IsUsable(point)) return;
  // Points outside the cube are dropped. Inside it the block coordinate below is never negative,
  // which lets truncation act as floor.
  const float limit = std::fabs(origin_);
  if (std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)}) > limit) return;
  const float coordinates[3] = {point.x, point.y, point.z};
  // The overlap expressed in block lengths: 2 voxels of 0.2 in a block of 10 make 0.04.
  const float margin = static_cast<float>(params_.overlap) * params_.voxelSize * inverseBlockSize_;
  std::int32_t start[3], count[3];
  for (int a = 0; a < 3; ++a) {
    // With origin -20, block size 10 and margin 0.04, x = 10.1 gives f = 3.01; f - margin is 2.97,
    // so blocks 2 and 3 take the point. x = 9.7 gives 2.97, and 3.01 with the margin, so again 2
    // and 3. x = 5 gives 2.5 and block 2 alone.
    const float f = (coordinates[a] - origin_) * inverseBlockSize_;
    const std::int32_t i = Trunc(f);
    if (Trunc(f - margin) < i) {
      start[a] = i - 1, count[a] = 2;
    } else if (Trunc(f + margin) > i) {
      start[a] = i, count[a] = 2;
    } else {
      start[a] = i, count[a] = 1;
    }
  }
  const std::int32_t n = blocksPerAxis_;
  for (std::int32_t x = start[0]; x < start[0] + count[0]; ++x) {
    for (std::int32_t y = start[1]; y < start[1] + count[1]; ++y) {
      for (std::int32_t z = start[2]; z < start[2] + count[2]; ++z) {
        // A point near the outer face of the volume can select a block that does not exist, such
        // as index n; only that block is skipped.
        if (x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n) continue;
        VoxelType& element = blockGrid_[static_cast<std::size_t>(x) + n * (static_cast<std::size_t>(y) + n * z)];
        if (!element.merging) {
          VolumetricMergingParameters block = params_.blockTemplate;
          block.spare = 0.8f;
          const std::int32_t index[3] = {x, y, z};
          for (int a = 0; a < 3; ++a) {
            // Each block extends past its upper faces by the overlap, so its last cells coincide
            // with the first cells of the next block. ExtractSurface depends on these doubles to
            // join the blocks.
            block.dimensions[a] = params_.voxelsPerBlock + params_.overlap;
            block.origin[a] = static_cast<float>(index[a]) * params_.blockSize + origin_;
            // Position of the block in whole voxels of the volume; adding it to a local cell index
            // gives the global one. CleanBlockSurface also divides it back into the block index.
            block.voxelOffset[a] = index[a] * params_.voxelsPerBlock;
          }
          block.blockEdge = params_.blockSize;
          auto merging = std::make_shared<VolumetricMerging>(block);
          // The block is built before the lock is taken, so readers of the list wait only while it
          // is entered. The index must be read before push_back, as it is the position the entry
          // is about to get.
          std::lock_guard<std::mutex> lock(activeMutex_);
          element.index = static_cast<std::int32_t>(activeBlocks_.size());
          element.merging = std::move(merging);
          activeBlocks_.push_back(element);
        }
        element.merging->Add(point);
      }
    }
  }
}

// Blocks are chosen by position here, so the routing target goes unused; it exists for overrides.
void RealTimeMergingMesh::AddRecord(const Point& point, std::int32_t) { AddPointToBlocks(point); }

// Zeroing the slot makes a second removal harmless: the record then carries weight 0 and IsUsable
// drops it.
void RealTimeMergingMesh::RemoveRecord(std::int32_t viewId, std::int32_t pointIndex, std::int32_t target) {
  Point* slot = GetPointSlot(viewId, pointIndex);
  if (slot == nullptr) return;
  Point old = *slot;
  old.weight = -old.weight;
  AddRecord(old, target);
  slot->weight = 0.0f;
}

void RealTimeMergingMesh::ApplyChanges(const ViewPointChange* changes, std::int32_t count) {
  if (changes == nullptr) return;
  const std::int32_t target = RoutingTarget();
  for (std::int32_t c = 0; c < count; ++c) {
    const ViewPointChange& change = changes[c];
    switch (change.kind) {
      case 3: {
        Point* slot = GetPointSlot(change.viewId, change.index);
        if (slot == nullptr) break;
        // A slot in use is withdrawn with its old position and weight before the new value goes
        // in; otherwise the blocks would count both.
        if (slot->weight != 0.0f || std::isnan(slot->weight)) {
          Point old = *slot;
          old.weight = -old.weight;
          AddRecord(old, target);
        }
        AddRecord(change.value, target);
        *slot = change.value;
        break;
      }
      case 4:
        RemoveRecord(change.viewId, change.index, target);
        break;
      case kChangeCatalogReset:
        // Takes the surface lock, which is not recursive, so ApplyChanges must not be called with
        // that lock held.
        Clear();
        break;
      case kChangeViewRemoved:
        RemoveView(change.viewId);
        break;
      default:
        break;
    }
  }
}

// Withdraws the records before erasing them, since the stored copies are the only source of the
// values to cancel.
void RealTimeMergingMesh::RemoveView(std::int32_t viewId) {
  auto it = pointRecords_.find(viewId);
  if (it == pointRecords_.end()) return;
  const std::int32_t target = RoutingTarget();
  for (Chunk& chunk : it->second) {
    if (!chunk) continue;
    for (std::int32_t i = 0; i < kChunkSize; ++i) {
      Point old = chunk[i];
      if (old.weight == 0.0f) continue;
      old.weight = -old.weight;
      AddRecord(old, target);
    }
  }
  pointRecords_.erase(it);
}

// The caller holds the surface lock, which covers clearedBlocks_ and lockedRegions_; the
// active-block lock is taken inside for the list and the grid.
void RealTimeMergingMesh::ClearUnlocked() {
  std::vector<VoxelType> released;
  {
    std::lock_guard<std::mutex> lock(activeMutex_);
    for (std::size_t i = 0; i < activeBlocks_.size(); ++i) {
      if (!activeBlocks_[i].merging) continue;
      activeBlocks_[i].merging.reset();
      // The old position is queued because numbering restarts at 0 after a clear. RefreshSurface
      // empties this queue first, so the host drops the old block 0 before it is handed a new one.
      clearedBlocks_.push_back(static_cast<std::int32_t>(i));
    }
    activeBlocks_.clear();
    std::fill(blockGrid_.begin(), blockGrid_.end(), VoxelType{});
  }
  // The records go together with the blocks: a later removal would otherwise subtract a point that
  // the new blocks never received.
  for (auto& [view, chunks] : pointRecords_) chunks.clear();
  lockedRegions_.reset();
}

void RealTimeMergingMesh::Clear() {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  ClearUnlocked();
}

std::int32_t RealTimeMergingMesh::ActiveBlockCount() const {
  std::lock_guard<std::mutex> lock(activeMutex_);
  return static_cast<std::int32_t>(activeBlocks_.size());
}

VoxelType RealTimeMergingMesh::BlockAt(std::int32_t position) const {
  std::lock_guard<std::mutex> lock(activeMutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= activeBlocks_.size()) return {};
  return activeBlocks_[position];
}

// Indices outside the grid yield an empty element, so CleanBlockSurface can ask for neighbours
// beyond the border.
VoxelType RealTimeMergingMesh::GridElement(std::int32_t i, std::int32_t j, std::int32_t k) const {
  const std::int32_t n = blocksPerAxis_;
  if (i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n) return {};
  std::lock_guard<std::mutex> lock(activeMutex_);
  return blockGrid_[static_cast<std::size_t>(i) + n * (static_cast<std::size_t>(j) + n * k)];
}

// Works as a snapshot: the lock is released before the caller starts slow work, and the shared
// pointers keep the blocks alive even if the list is cleared meanwhile.
std::vector<VoxelType> RealTimeMergingMesh::ActiveEntries() const {
  std::lock_guard<std::mutex> lock(activeMutex_);
  std::vector<VoxelType> entries;
  entries.reserve(activeBlocks_.size());
  for (const VoxelType& entry : activeBlocks_) {
    if (entry.merging) entries.push_back(entry);
  }
  return entries;
}

std::int32_t RealTimeMergingMesh::PopClearedBlock(Mesh& out) {
  if (clearedBlocks_.empty()) return -1;
  const std::int32_t index = clearedBlocks_.front();
  clearedBlocks_.erase(clearedBlocks_.begin());
  out.Clear();
  return index;
}

std::int32_t RealTimeMergingMesh::RefreshSurface(Mesh& out) {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  if (const std::int32_t dropped = PopClearedBlock(out); dropped >= 0) return dropped;
  VoxelType flagged;
  bool haveFlagged = false;
  std::vector<VoxelType> backlog;
  {
    std::lock_guard<std::mutex> active(activeMutex_);
    for (VoxelType& entry : activeBlocks_) {
      if (entry.refreshFirst && entry.merging) {
        // Lowered on the list entry itself, while the refresh works on a copy. The block is thus
        // handed out once per marking, even if its refresh fails.
        entry.refreshFirst = 0;
        flagged = entry;
        haveFlagged = true;
        break;
      }
    }
    if (!haveFlagged) {
      for (const VoxelType& entry : activeBlocks_) {
        // A dirty block without pending points also counts, but it is chosen only when no
        // candidate has points waiting.
        if (entry.merging && (entry.merging->PendingCount() > 0 || entry.merging->IsDirty())) backlog.push_back(entry);
      }
    }
  }
  // Runs after the active-block lock is released: cleaning looks up neighbours through
  // GridElement, which takes that same non-recursive lock and would deadlock.
  if (haveFlagged) return RefreshBlock(out, flagged, true);
  const VoxelType* largest = LargestBacklog(backlog);
  return largest ? RefreshBlock(out, *largest, false) : -1;
}

const VoxelType* RealTimeMergingMesh::LargestBacklog(const std::vector<VoxelType>& candidates) {
  // Points keep arriving on other threads while a refresh picks its block: each count
  // is read once, since a sort whose keys move under it has no valid order and may run
  // off its range.
  const VoxelType* largest = nullptr;
  std::int32_t most = 0;
  for (const VoxelType& entry : candidates) {
    const std::int32_t pending = entry.merging->PendingCount();
    // Pending counts of 5, 9 and 9 select the third entry; the null test lets the first candidate
    // in whatever its count.
    if (largest == nullptr || pending >= most) largest = &entry, most = pending;
  }
  return largest;
}

std::int32_t RealTimeMergingMesh::RefreshBlock(Mesh& out, const VoxelType& entry, bool flagged) {
  if (!entry.merging) {
    QLOG_ERROR("invalid voxel");
    return -1;
  }
  if (!entry.merging->RefreshSurface(out)) {
    // A failed refresh still returns the block index, with an empty mesh, so the host drops the
    // surface it was showing.
    out.Clear();
    return entry.index;
  }
  // A flagged block is repainted without cleaning, and its face mask stays as it was. If the
  // regions have been cleared, nothing is painted and the block comes back without the locked
  // colour.
  if (flagged) {
    PaintLockedVertices(out, false);
    return entry.index;
  }
  const auto regions = lockedRegions_;
  // Result 1 paints all vertices without testing them, 2 tests each vertex against the regions,
  // and any other value leaves the colours alone.
  const std::int32_t coverage = entry.merging->ClassifyRegionCoverage(regions.get());
  if (coverage == 1) PaintLockedVertices(out, true);
  if (coverage == 2) PaintLockedVertices(out, false);
  if (out.GetVertexCount() == 0) {
    // An empty surface reports no faces, so neighbours stop counting on a mask from an earlier
    // refresh.
    entry.merging->SetFaceMask(0);
  } else {
    CleanBlockSurface(out, &entry);
  }
  return entry.index;
}

void RealTimeMergingMesh::PaintLockedVertices(Mesh& out, bool all) const {
  const auto regions = lockedRegions_;
  if (!regions || out.GetVertexCount() == 0) return;
  float* colours = out.EnsureColors();
  const float* vertices = out.GetVertices();
  if (colours == nullptr || vertices == nullptr) return;
  for (std::int32_t v = 0; v < out.GetVertexCount(); ++v) {
    if (!all && !InPolygonRegions(*regions, vertices + 3 * v)) continue;
    std::copy(kLockedColour, kLockedColour + 3, colours + 3 * v);
  }
}

void RealTimeMergingMesh::CleanBlockSurface(Mesh& out, const VoxelType* entry) {
  MeshPostProcessingPool pool(&out);
  const float voxel = params_.voxelSize;
  if (voxel < 0.3f) SmoothLaplacian(pool, 5, voxel);
  if (entry != nullptr && entry->merging) {
    VolumetricMerging& merging = *entry->merging;
    // The lower bound of 1 guards the division. With 50 voxels per block, an offset of 150 gives
    // block 3.
    const std::int32_t per = std::max(params_.voxelsPerBlock, 1);
    const std::int32_t block[3] = {merging.GetVoxelOffset()[0] / per, merging.GetVoxelOffset()[1] / per,
                                   merging.GetVoxelOffset()[2] / per};
    // (neighbour offset axis, direction, tested bit of the neighbour, bit set here)
    struct Face {
      int axis, step;
      std::int32_t tested, bit;
    };
    // Bits 1, 4 and 16 stand for the lower x, y and z faces, and 2, 8 and 32 for the upper ones. A
    // shared face is upper for one block and lower for the other: if the neighbour at x - 1 has
    // bit 2 set, bit 1 is set here.
    static constexpr Face kFaces[6] = {{0, -1, 2, 1}, {1, -1, 8, 4}, {2, -1, 32, 16},
                                       {0, +1, 1, 2}, {1, +1, 4, 8}, {2, +1, 16, 32}};
    std::int32_t neighbours = 0;
    for (const Face& face : kFaces) {
      std::int32_t at[3] = {block[0], block[1], block[2]};
      at[face.axis] += face.step;
      const VoxelType next = GridElement(at[0], at[1], at[2]);
      if (next.merging && (next.merging->GetFaceMask() & face.tested)) neighbours |= face.bit;
    }
    float corner[3], size[3];
    for (int a = 0; a < 3; ++a) {
      // The box is drawn in by 0.2 on every side: a block from 0 to 10 is passed as 0.2 to 9.8.
      corner[a] = merging.GetOrigin()[a] + 0.2f;
      size[a] = params_.blockSize - 0.4f;
    }
    // The mask is kept on the block because neighbours read it when they are cleaned in turn; the
    // outcome therefore depends on which blocks were refreshed earlier.
    merging.SetFaceMask(RemoveSmallIslands(pool, 500, true, corner, size, neighbours));
  } else {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    RemoveSmallIslands(pool, 500, false, zero, zero, 0);
  }
  // Comes last so that triangles flattened by the smoothing are removed too.
  RemoveDegenerateTriangles(pool);
}

// Both callers hold the surface lock, so no Clear can renumber the list during the walk. Blocks
// added after the count is read are not visited.
void RealTimeMergingMesh::MarkBlocksInRegions(const std::vector<PolygonRegion3D>& regions) {
  const std::int32_t count = ActiveBlockCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const VoxelType entry = BlockAt(i);
    if (!entry.merging) continue;
    Mesh surface;
    entry.merging->GetCurrentSurface(surface);
    const float* vertices = surface.GetVertices();
    bool hit = false;
    for (std::int32_t v = 0; vertices != nullptr && v < surface.GetVertexCount() && !hit; v += 5) {
      hit = InPolygonRegions(regions, vertices + 3 * v);
    }
    if (!hit) continue;
    // Locked only for the write, since BlockAt takes the same lock itself on each pass.
    std::lock_guard<std::mutex> lock(activeMutex_);
    if (static_cast<std::size_t>(i) < activeBlocks_.size()) activeBlocks_[i].refreshFirst = 1;
  }
}

bool RealTimeMergingMesh::SetLockedRegions(const std::vector<PolygonRegion3D>& regions) {
  // Under the surface lock: no refresh reads a block grid or the list meanwhile.
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  // Blocks of the old regions are flagged as well as those of the new ones: the former must lose
  // the locked colour, the latter gain it.
  if (lockedRegions_) MarkBlocksInRegions(*lockedRegions_);
  auto fresh = std::make_shared<const std::vector<PolygonRegion3D>>(regions);
  MarkBlocksInRegions(*fresh);
  lockedRegions_ = std::move(fresh);
  return true;
}

bool RealTimeMergingMesh::ClearLockedRegions() {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  if (!lockedRegions_) return true;
  // Has to precede the reset, as the list is what tells which blocks carry the colour.
  MarkBlocksInRegions(*lockedRegions_);
  lockedRegions_.reset();
  return true;
}

void RealTimeMergingMesh::GetCompleteMesh(Mesh& out) {
  const std::int32_t count = ActiveBlockCount();
  std::vector<Mesh> blocks(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    const VoxelType entry = BlockAt(i);
    if (entry.merging) entry.merging->GetCurrentSurface(blocks[i]);
  }
  out.Clear();
  // Block surfaces are appended as they are, so the overlap between neighbours appears twice;
  // ExtractSurface is the one that joins them.
  MeshPostProcessingPool pool(&out);
  for (Mesh& block : blocks) {
    if (block.GetVertexCount() > 0) pool.AppendMesh(&block);
  }
}

void RealTimeMergingMesh::ExtractSurface(Mesh& out, bool toWorld) {
  const std::vector<VoxelType> entries = ActiveEntries();
  if (entries.empty()) {
    out.Clear();
    return;
  }
  const std::int32_t per = params_.voxelsPerBlock;
  const std::int32_t overlap = params_.overlap;
  const std::int32_t d = per * blocksPerAxis_;
  const float voxel = params_.voxelSize;
  MarchingCubesWorker worker({d, d, d}, {voxel, voxel, voxel});

  // Copies of a cell that neighbouring blocks share, by their sum of local indices;
  // the first copy seen with a given sum stays.
  struct SharedCopy {
    std::array<std::int32_t, 3> local;
    std::array<std::int32_t, 3> global;
    const mcInfo* cell;
  };
  // Keeps cell addresses rather than copies, so the blocks' cell lists must not change before the
  // second pass ends. The entries snapshot holds the blocks themselves.
  std::map<std::int64_t, std::map<std::int32_t, SharedCopy>> shared;
  const std::int64_t side = static_cast<std::int64_t>(d) + 1;
  for (const VoxelType& entry : entries) {
    const auto& offset = entry.merging->GetVoxelOffset();
    for (const auto& list : entry.merging->GetCellLists()) {
      for (const mcInfo& cell : list) {
        const std::array<std::int32_t, 3> local = {cell.x, cell.y, cell.z};
        const std::array<std::int32_t, 3> global = {cell.x + offset[0], cell.y + offset[1], cell.z + offset[2]};
        bool interior = true;
        // With 50 voxels and an overlap of 2, local indices 2 to 49 belong to one block alone.
        // Indices 0 and 1 repeat cells 50 and 51 of the block before.
        for (int a = 0; a < 3; ++a) interior = interior && local[a] >= overlap && local[a] < per;
        if (interior) {
          worker.AddInteriorCell(cell, global, 0, 100);
          continue;
        }
        // 64-bit: the key reaches (D + 1)^3, beyond the 32-bit range at start-up sizes.
        const std::int64_t key = global[0] + (global[1] + static_cast<std::int64_t>(global[2]) * side) * side;
        // A cell on an edge between blocks may have locals (1,1,10), (51,1,10), (1,51,10) and
        // (51,51,10). The sums are 12, 62, 62 and 112, so three copies remain, and the map's order
        // puts the block with the lowest local indices first.
        shared[key].emplace(local[0] + local[1] + local[2], SharedCopy{local, global, &cell});
      }
    }
  }
  for (const auto& [key, copies] : shared) {
    std::array<std::int32_t, 3> last = {0, 0, 0};
    bool first = true;
    for (const auto& [sum, copy] : copies) {
      for (int a = 0; a < 3; ++a) {
        // The flags add up over the copies of a cell and are not reset between them. For sums 12,
        // 62 and 112 the first call passes (0,0,0) and the last (1,1,0).
        if (copy.local[a] >= per) last[a] = 1;
      }
      worker.AddBorderCell(*copy.cell, copy.global, last, 0, 100, first);
      first = false;
    }
  }
  worker.AssembleMesh(out);
  if (toWorld && out.GetVertices() != nullptr) {
    float* vertices = out.GetVertices();
    // The assembled mesh starts at the corner of the volume; with origin -20, a coordinate of 20
    // becomes 0.
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(out.GetVertexCount()); ++i) vertices[i] += origin_;
  }
}

bool RealTimeMergingMesh::FillHoles(Mesh& surface, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                    const std::vector<PolygonRegion3D>& regions, Mesh& out, Mesh& out2) {
  LiveHoleFiller filler;
  {
    std::lock_guard<std::mutex> lock(FillerMutex());
    // Copied under the lock and run after it is released, so a long hole search does not hold up
    // SetLiveHoleFiller.
    filler = Filler();
  }
  const float colour[3] = {red / 255.0f, green / 255.0f, blue / 255.0f};
  // An empty region list is passed as null, so a filler has to accept a null pointer.
  const std::vector<PolygonRegion3D>* list = regions.empty() ? nullptr : &regions;
  if (!filler) return NoHoles(surface, colour, list, out, out2);
  return filler(surface, colour, list, out, out2);
}

void RealTimeMergingMesh::GetHoleFillingMesh(Mesh& out, Mesh& out2, std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue, const std::vector<PolygonRegion3D>& regions) {
  std::vector<VoxelType> stale;
  for (const VoxelType& entry : ActiveEntries()) {
    if (entry.merging->PendingCount() > 0 || entry.merging->IsDirty()) stale.push_back(entry);
  }
  for (const VoxelType& entry : stale) {
    if (entry.merging->PendingCount() <= 0 && !entry.merging->IsDirty()) continue;
    Mesh scratch;
    entry.merging->RefreshSurface(scratch);
    // The scratch surface is thrown away. Cleaning it serves to record a face mask for blocks
    // whose mask is 0, and neighbours cleaned later in the loop read it.
    if (entry.merging->GetFaceMask() == 0) CleanBlockSurface(scratch, &entry);
    // The host is handed the block again on the next refreshes.
    entry.merging->MarkDirty();
  }
  for (const VoxelType& entry : ActiveEntries()) entry.merging->SyncGpu();

  Mesh merged;
  ExtractSurface(merged, true);
  {
    MeshPostProcessingPool pool(&merged);
    // Goes before the smoothing, which averages neighbouring vertices and would spread a NaN
    // across the surface.
    RemoveNaNVertices(pool);
    if (params_.voxelSize < 0.3f) SmoothLaplacian(pool, 5, params_.voxelSize);
    RemoveDegenerateTriangles(pool);
    // Removes broken fans as well.
    RemoveNonManifoldVertices(pool);
    // Follows the removals above, since taking out vertices can split a piece in two. The pool's
    // scope ends before the mesh is passed on.
    KeepLargestIsland(pool);
  }
  FillHoles(merged, red, green, blue, regions, out, out2);
}

}  // namespace quarra
