/*
 * Collects points in full-volume slots and hands out their surfaces one slot at a time. Before
 * regions or a source exist, points go to slot 0; afterwards new points reach region slots only,
 * and slot 0 is rebuilt from stored records by Sync. RefreshSurface picks a slot, lets its volume
 * make the surface, then paints and cleans it, while ExtractSurface joins the cells of all slots
 * into one mesh. The slot list is shared under activeMutex_, and a slot's position in it must
 * equal its index.
 */
#include "engine/registration/livemesh/RealTimeHybirdMesh.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/util/Log.h"
#include "engine/registration/fusion/MarchingCubesWorker.h"

namespace quarra {
namespace {

// Used twice in FinishSlotSurface: as the vertex count a slot surface must exceed to be kept, and
// as the size limit for removing islands.
constexpr std::int32_t kLeastSlotVertices = 100;

bool InAnyCircle(const Circles3D& circles, const float p[3]) {
  for (const CircleRegion3D& c : circles) {
    if (c.Contains(p)) return true;
  }
  return false;
}

}  // namespace

RealTimeHybirdMesh::RealTimeHybirdMesh(const RtsMergingCatalogsParameters& parameters)
    : RealTimeMergingMesh(parameters) {
  ResetSlots();
}

// hasSource_ is stored apart from the weak pointer because an expired source and no source at all
// both lock to null, yet Sync treats them differently.
RealTimeHybirdMesh::RealTimeHybirdMesh(const std::shared_ptr<RealTimeMergingMesh>& source)
    : RealTimeMergingMesh(source->Parameters()), sourceMesh_(source), hasSource_(true) {
  ResetSlots();
}

std::shared_ptr<VolumetricMerging> RealTimeHybirdMesh::NewMerging() const {
  return std::make_shared<VolumetricMerging>(volumeParams_);
}

void RealTimeHybirdMesh::ResetSlots() {
  volumeParams_ = params_.blockTemplate;
  // The division is truncated, so a remainder smaller than a voxel is cut off: an extent of 10
  // with voxels of 0.3 gives 33 cells per axis.
  const std::int32_t cells = static_cast<std::int32_t>(params_.extent / params_.voxelSize);
  for (int a = 0; a < 3; ++a) {
    volumeParams_.origin[a] = origin_;
    volumeParams_.dimensions[a] = cells;
    volumeParams_.voxelOffset[a] = 0;
  }
  auto base = NewMerging();
  // Declared before the lock, so the old volumes are freed after the mutex is released.
  std::vector<VoxelType> released;
  std::lock_guard<std::mutex> lock(activeMutex_);
  released.swap(activeBlocks_);
  activeBlocks_.push_back(VoxelType{0, 0, std::move(base)});
  failedPending_.assign(1, -1);
}

// Each volume is built before the lock is taken, which keeps the allocation out of the critical
// section. The entry is then tested again, and the new volume is discarded if the slot was filled
// meanwhile.
void RealTimeHybirdMesh::EnsureSlots(std::int32_t last) {
  for (std::int32_t slot = 0; slot <= last; ++slot) {
    if (BlockAt(slot).merging) continue;
    auto merging = NewMerging();
    std::lock_guard<std::mutex> lock(activeMutex_);
    // Missing positions are filled with entries that have no volume, so that list position and
    // slot index stay equal.
    while (static_cast<std::int32_t>(activeBlocks_.size()) <= slot) {
      const std::int32_t position = static_cast<std::int32_t>(activeBlocks_.size());
      activeBlocks_.push_back(VoxelType{position, 0, nullptr});
    }
    VoxelType& entry = activeBlocks_[slot];
    if (!entry.merging) {
      entry.index = slot;
      entry.merging = std::move(merging);
    }
  }
}

void RealTimeHybirdMesh::AddToSlot(std::int32_t slot, const Point& point) {
  // With two regions the valid slots are 0, 1 and 2; other numbers are ignored. The regions must
  // therefore be set before points are sent to their slots.
  if (slot < 0 || slot > static_cast<std::int32_t>(restorativeRegions_.size())) return;
  EnsureSlots(slot);
  const VoxelType entry = BlockAt(slot);
  if (entry.merging) entry.merging->Add(point);
}

// With a target of -1, a point outside the regions is dropped and a point in two overlapping
// regions is added to both slots. The base slot receives nothing on that path.
void RealTimeHybirdMesh::RouteToSlots(const Point& point, std::int32_t target) {
  if (!IsUsable(point)) return;
  if (target >= 0) {
    AddToSlot(target, point);
    return;
  }
  const float p[3] = {point.x, point.y, point.z};
  for (std::size_t r = 0; r < restorativeRegions_.size(); ++r) {
    if (restorativeRegions_[r].Contains(p)) AddToSlot(static_cast<std::int32_t>(r) + 1, point);
  }
}

void RealTimeHybirdMesh::RemoveRecord(std::int32_t viewId, std::int32_t pointIndex, std::int32_t target) {
  // Only a stored record of positive weight is withdrawn; no chunk is made for it.
  Point* slot = FindPointSlot(viewId, pointIndex);
  if (slot == nullptr || !(slot->weight > kNegligibleWeight)) return;
  Point old = *slot;
  // Adding the same point with its weight negated takes its contribution out again, provided that
  // it is routed to the slots it was first added to.
  old.weight = -old.weight;
  RouteToSlots(old, target);
  // Zero marks the record as empty, and RebuildBaseSlot skips it.
  slot->weight = 0.0f;
}

void RealTimeHybirdMesh::RebuildBaseSlot(const RealTimeMergingMesh& source) {
  // After a Clear no slot is left: slot 0 and one per region come first.
  EnsureSlots(static_cast<std::int32_t>(restorativeRegions_.size()));
  // The base slot starts from an empty volume, so records used by an earlier rebuild are not
  // counted twice in it.
  auto base = NewMerging();
  {
    std::lock_guard<std::mutex> lock(activeMutex_);
    activeBlocks_[baseSlot_].merging = base;
    activeBlocks_[baseSlot_].index = baseSlot_;
  }
  Circles3D grown = restorativeRegions_;
  for (CircleRegion3D& circle : grown) {
    circle.exclusive = false;
    // With an overlap of 4 and voxels of 0.1 the radius grows by about 0.57.
    circle.Grow(static_cast<float>(params_.overlap) * params_.voxelSize * 1.414f);
  }
  for (const auto& [view, chunks] : StoredRecords(source)) {
    for (const Chunk& chunk : chunks) {
      if (!chunk) continue;
      for (std::int32_t i = 0; i < kChunkSize; ++i) {
        const Point& record = chunk[i];
        if (record.weight == 0.0f) continue;
        const float p[3] = {record.x, record.y, record.z};
        // Tested against the original circles, so what the source recorded inside a region enters
        // neither the base slot nor a region slot.
        if (InAnyCircle(restorativeRegions_, p)) continue;
        base->Add(record);
        for (std::size_t r = 0; r < grown.size(); ++r) {
          if (!grown[r].Contains(p)) continue;
          AddToSlot(static_cast<std::int32_t>(r) + 1, record);
          // A record lying in the rings of two regions goes to the first one only, unlike a new
          // point in RouteToSlots.
          break;
        }
      }
    }
  }
  std::lock_guard<std::mutex> lock(activeMutex_);
  // Set once the volume is filled. The flag gets the slot refreshed even when no record was added
  // and nothing is pending.
  activeBlocks_[baseSlot_].refreshFirst = 1;
}

void RealTimeHybirdMesh::Sync(const Circles3D& regions) {
  // Once regions are set, later calls change nothing. An empty list does not count as set, so a
  // later call can still supply regions.
  if (!restorativeRegions_.empty()) return;
  std::shared_ptr<RealTimeMergingMesh> source = sourceMesh_.lock();
  if (hasSource_ && !source) {
    QLOG_ERROR("Source mesh of the restorative catalog is gone; regions not synced");
    return;
  }
  restorativeRegions_ = regions;
  EnsureSlots(static_cast<std::int32_t>(restorativeRegions_.size()));
  if (!source) {
    RebuildBaseSlot(*this);
    // This must follow the rebuild, which reads these same records. From here on the routing
    // target is -1, so withdrawing one of them could no longer reach the base slot.
    for (auto& [view, chunks] : pointRecords_) chunks.clear();
    return;
  }
  QLOG_INFO("Syncing restorative voxel, RestorativeRegion size = {}", restorativeRegions_.size());
  RebuildBaseSlot(*source);
}

// Keeps the regions and replaces only the base volume; if the source is gone, the last base
// surface data stays in place.
void RealTimeHybirdMesh::Sync() {
  if (!hasSource_) return;
  std::shared_ptr<RealTimeMergingMesh> source = sourceMesh_.lock();
  if (!source) {
    QLOG_ERROR("Source mesh of the restorative catalog is gone; nothing synced");
    return;
  }
  QLOG_INFO("Syncing restorative voxel, RestorativeRegion size = {}", restorativeRegions_.size());
  RebuildBaseSlot(*source);
}

// A slot that failed with 12 points pending is passed over while the count is still 12. An entry
// of -1, or a slot beyond the end of the list, means no failure is on record.
bool RealTimeHybirdMesh::Eligible(std::int32_t slot, const VolumetricMerging& merging) const {
  const std::size_t s = static_cast<std::size_t>(slot);
  return s >= failedPending_.size() || failedPending_[s] < 0 || merging.PendingCount() != failedPending_[s];
}

// The order of choice is a cleared block, the base slot, a slot flagged refreshFirst, then the
// largest backlog. Returns the index whose surface is in out, or -1 when there is nothing to do,
// which lets a caller loop until -1.
std::int32_t RealTimeHybirdMesh::RefreshSurface(Mesh& out) {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  if (const std::int32_t dropped = PopClearedBlock(out); dropped >= 0) return dropped;
  // A copy, whose shared pointer keeps the volume alive after activeMutex_ is released and the
  // slow refresh runs.
  VoxelType chosen;
  bool found = false;
  {
    std::lock_guard<std::mutex> active(activeMutex_);
    if (activeBlocks_.empty()) return -1;
    auto wants = [&](const VoxelType& e) {
      return e.merging && Eligible(e.index, *e.merging) &&
             (e.merging->PendingCount() >= 1 || e.merging->IsDirty() || e.refreshFirst);
    };
    if (static_cast<std::size_t>(baseSlot_) < activeBlocks_.size() && wants(activeBlocks_[baseSlot_])) {
      chosen = activeBlocks_[baseSlot_];
      found = true;
    }
    for (std::size_t i = 0; !found && i < activeBlocks_.size(); ++i) {
      // A flagged slot is taken even if its last refresh failed; the flag is cleared below, so
      // this happens once per flag.
      if (activeBlocks_[i].merging && activeBlocks_[i].refreshFirst) chosen = activeBlocks_[i], found = true;
    }
    if (!found) {
      std::vector<VoxelType> backlog;
      for (const VoxelType& e : activeBlocks_) {
        if (e.merging && Eligible(e.index, *e.merging) && (e.merging->PendingCount() > 0 || e.merging->IsDirty())) {
          backlog.push_back(e);
        }
      }
      if (const VoxelType* largest = LargestBacklog(backlog)) chosen = *largest, found = true;
    }
    if (!found) return -1;
    activeBlocks_[chosen.index].refreshFirst = 0;
  }
  if (failedPending_.size() <= static_cast<std::size_t>(chosen.index)) {
    failedPending_.resize(static_cast<std::size_t>(chosen.index) + 1, -1);
  }
  if (!chosen.merging->RefreshSurface(out)) {
    // Handed out empty, and not picked again until new points arrive, so that a
    // refresh loop still ends.
    failedPending_[chosen.index] = chosen.merging->PendingCount();
    out.Clear();
    return chosen.index;
  }
  failedPending_[chosen.index] = -1;
  FinishSlotSurface(out, chosen.index);
  return chosen.index;
}

void RealTimeHybirdMesh::FinishSlotSurface(Mesh& out, std::int32_t index) const {
  const std::int32_t n = out.GetVertexCount();
  if (n > 0 && out.GetVertices() != nullptr) {
    float* colours = out.EnsureColors();
    const float* vertices = out.GetVertices();
    const auto locked = LockedRegions();
    // In a region slot the locked colour is painted first and the base colour second, so a locked
    // vertex outside the slot's own circle ends up in the base colour. Slot 2 is tested against
    // region 1.
    if (colours != nullptr && index != baseSlot_) {
      const std::size_t r = static_cast<std::size_t>(index - 1);
      for (std::int32_t v = 0; v < n; ++v) {
        const float* p = vertices + 3 * v;
        if (locked && InPolygonRegions(*locked, p)) std::copy(kLockedColour, kLockedColour + 3, colours + 3 * v);
        if (r < restorativeRegions_.size() && !restorativeRegions_[r].Contains(p)) {
          std::copy(kBaseColour, kBaseColour + 3, colours + 3 * v);
        }
      }
    } else if (colours != nullptr && !restorativeRegions_.empty()) {
      for (std::int32_t v = 0; v < n; ++v) std::copy(kBaseColour, kBaseColour + 3, colours + 3 * v);
    }
  }
  // A surface of 100 vertices is emptied and one of 101 goes on to smoothing. The caller still
  // gets the slot index with the empty mesh.
  if (n <= kLeastSlotVertices) {
    out.Clear();
    return;
  }
  MeshPostProcessingPool pool(&out);
  SmoothLaplacian(pool, 5, params_.voxelSize);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  RemoveSmallIslands(pool, kLeastSlotVertices, false, zero, zero, 0);
}

// Runs one marching cubes pass over the cells of all slots, so that a place covered by two slots
// yields one surface and not two layers.
void RealTimeHybirdMesh::ExtractSurface(Mesh& out, bool toWorld) {
  const std::vector<VoxelType> slots = ActiveEntries();
  if (slots.empty()) {
    out.Clear();
    return;
  }
  const std::array<std::int32_t, 3> dims = {volumeParams_.dimensions[0], volumeParams_.dimensions[1],
                                            volumeParams_.dimensions[2]};
  const float voxel = volumeParams_.voxelSize;
  MarchingCubesWorker worker(dims, {voxel, voxel, voxel});
  // The column image, kept sparse: (x, y) in x-major order to the cells of the
  // column by z. Where slots overlap, the cell with the larger corner weight stays.
  auto support = [](const mcInfo& cell) {
    std::int64_t sum = 0;
    for (const ScanCell& c : cell.corners) sum += c.weight;
    return sum;
  };
  std::map<std::int64_t, std::map<std::int32_t, const mcInfo*>> columns;
  for (const VoxelType& slot : slots) {
    for (const auto& list : slot.merging->GetCellLists()) {
      for (const mcInfo& cell : list) {
        // With 200 cells along y, cell (3, 7) gets column 607. The product is 64-bit so that large
        // grids do not overflow.
        const std::int64_t column = static_cast<std::int64_t>(cell.x) * dims[1] + cell.y;
        const mcInfo*& stored = columns[column][cell.z];
        // On equal weight the cell of the earlier slot stays.
        if (stored == nullptr || support(*stored) < support(cell)) stored = &cell;
      }
    }
  }
  for (const auto& [column, cells] : columns) {
    for (const auto& [z, cell] : cells) worker.AddInteriorCell(*cell, {cell->x, cell->y, cell->z}, 0, 100);
  }
  worker.AssembleMesh(out);
  if (toWorld && out.GetVertices() != nullptr) {
    float* vertices = out.GetVertices();
    // One offset serves all three axes because ResetSlots gives the volume the same origin on
    // each.
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(out.GetVertexCount()); ++i) vertices[i] += origin_;
  }
}

void RealTimeHybirdMesh::GetHoleFillingMesh(Mesh& out, Mesh& out2, std::uint8_t red, std::uint8_t green,
                                            std::uint8_t blue, const std::vector<PolygonRegion3D>& regions) {
  std::vector<VoxelType> stale;
  std::vector<VoxelType> regionSlots;
  for (const VoxelType& slot : ActiveEntries()) {
    // Noted before the refreshes below, which may use up the pending points; these slots are
    // marked dirty at the end so that RefreshSurface still hands out their surfaces.
    if (slot.merging->PendingCount() > 0 || slot.merging->IsDirty()) stale.push_back(slot);
    if (slot.index != baseSlot_) regionSlots.push_back(slot);
  }
  std::vector<PolygonRegion3D> holeRegions = regions;
  std::vector<bool> scanned(restorativeRegions_.size(), false);
  const float shrink = static_cast<float>(params_.overlap) * params_.voxelSize * 1.414f;
  for (const VoxelType& slot : regionSlots) {
    const std::size_t r = static_cast<std::size_t>(slot.index - 1);
    if (r >= restorativeRegions_.size()) continue;
    Mesh scratch;
    slot.merging->RefreshSurface(scratch);
    CircleRegion3D inner = restorativeRegions_[r];
    inner.exclusive = false;
    // The circle is shrunk so that vertices near the rim, where ring records from the source also
    // contribute, do not make a region look scanned.
    inner.Grow(-shrink);
    std::int32_t inside = 0;
    for (std::int32_t v = 0; v < scratch.GetVertexCount(); ++v) inside += inner.Contains(scratch.GetVertices() + 3 * v);
    scanned[r] = inside > kScannedRegionVertices;
  }
  Circles3D plain = restorativeRegions_;
  for (CircleRegion3D& circle : plain) circle.exclusive = false;
  for (std::size_t r = 0; r < plain.size(); ++r) {
    // A region without enough surface of its own is passed to the base class as one more hole
    // region, next to those of the caller.
    if (!scanned[r]) holeRegions.push_back(plain[r].ToPolygon());
  }
  RealTimeMergingMesh::GetHoleFillingMesh(out, out2, red, green, blue, holeRegions);
  // A vertex inside any restorative region keeps its colour.
  if (!plain.empty() && out2.GetVertexCount() > 0) {
    float* colours = out2.EnsureColors();
    const float* vertices = out2.GetVertices();
    for (std::int32_t v = 0; colours != nullptr && v < out2.GetVertexCount(); ++v) {
      if (!InAnyCircle(plain, vertices + 3 * v)) std::copy(kBaseColour, kBaseColour + 3, colours + 3 * v);
    }
  }
  for (const VoxelType& slot : stale) slot.merging->MarkDirty();
}

}  // namespace quarra
