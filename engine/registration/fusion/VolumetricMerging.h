#pragma once
// Fuses the points of one block of the live surface. Points arrive one at a time on
// the point-cloud worker and wait in a cache; only when the block's surface is asked
// for are the waiting points integrated into the block's occupancy grid and the
// surface extracted. The cache is guarded by its own mutex, held only while records
// are appended or copied; the counters and the dirty flag are atomics that the live
// mesh reads without the lock. Grid operations run on one thread at a time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/config/ParameterRecords.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/geometry/Point.h"
#include "engine/registration/fusion/OccGridBase.h"

namespace quarra {

class OccGridGPU;

class VolumetricMerging {
 public:
  // Records are trimmed from the front of the cache this many at a time.
  static constexpr std::int32_t kTrimCount = 4096;

  explicit VolumetricMerging(const VolumetricMergingParameters& parameters);
  ~VolumetricMerging();
  VolumetricMerging(const VolumetricMerging&) = delete;
  VolumetricMerging& operator=(const VolumetricMerging&) = delete;

  // Caches one point. A point whose position, normal or weight is not finite is
  // dropped: it could not be integrated without spoiling the grid.
  void Add(const Point& point);
  // Integrates what is pending and extracts the block surface into `out`; after
  // MarkDirty only extracts. False ("Invalid point cache") with `out` untouched when
  // the cache is inconsistent.
  bool RefreshSurface(Mesh& out);
  // The grid's surface without integrating.
  void GetCurrentSurface(Mesh& out);
  void MarkDirty() { dirty_ = true; }
  std::int32_t GetFaceMask() const { return faceMask_; }
  void SetFaceMask(std::int32_t mask) { faceMask_ = mask; }
  const std::vector<std::vector<mcInfo>>& GetCellLists() const { return grid_->GetCellLists(); }
  std::int32_t ClassifyRegionCoverage(const std::vector<PolygonRegion3D>* regions) const {
    return grid_->ClassifyRegionCoverage(regions);
  }
  // Brings a device grid's data into the columns; there is never one here.
  void SyncGpu();

  std::int32_t PendingCount() const { return pendingCount_; }
  std::int32_t ProcessedCount() const { return processedCount_; }
  bool IsDirty() const { return dirty_; }
  std::size_t CachedCount() const;
  const std::array<std::int32_t, 3>& GetVoxelOffset() const { return voxelOffset_; }
  const std::array<float, 3>& GetOrigin() const { return origin_; }
  const OccGridBase& Grid() const { return *grid_; }

 private:
  // Tests spoil the cache's counters to reach the failed refresh.
  friend struct VolumetricMergingProbe;

  std::unique_ptr<OccGridBase> grid_;
  OccGridGPU* gpuGrid_ = nullptr;  // only CPU grids are ever made, so always null
  std::atomic<std::int32_t> processedCount_{0};  // integrated records at the cache front
  std::atomic<std::int32_t> pendingCount_{0};
  std::atomic<bool> dirty_{false};
  std::array<std::int32_t, 3> voxelOffset_;
  std::array<float, 3> origin_;
  std::int32_t faceMask_ = 0;
  std::vector<Point> pointCache_;
  mutable std::mutex cacheMutex_;
};

}  // namespace quarra
