/*
 * Queues points under a mutex and feeds them to the block's grid when a refresh is asked for. The
 * cache holds integrated records at the front and waiting ones behind, with processedCount_ as the
 * border between them; Add appends at the back and trims the front, while RefreshSurface moves the
 * border.
 */
#include "engine/registration/fusion/VolumetricMerging.h"

#include <cmath>

#include "engine/core/util/Log.h"
#include "engine/registration/fusion/OccGrid.h"

namespace quarra {
VolumetricMerging::VolumetricMerging(const VolumetricMergingParameters& parameters)
    : voxelOffset_{parameters.voxelOffset[0], parameters.voxelOffset[1], parameters.voxelOffset[2]},
      origin_{parameters.origin[0], parameters.origin[1], parameters.origin[2]} {
  // Cubes need a voxel at both ends, so 32 cells along an axis take 33 voxel layers.
  const std::array<std::int32_t, 3> dims = {parameters.dimensions[0] + 1, parameters.dimensions[1] + 1,
                                            parameters.dimensions[2] + 1};
  const std::array<float, 3> voxel = {parameters.voxelSize, parameters.voxelSize, parameters.voxelSize};
  grid_ = std::make_unique<OccGrid>();
  if (!grid_->Initialize(dims, voxel, origin_, parameters.blockEdge)) {
    // A second grid of the same geometry; if that fails too the block stays empty.
    grid_ = std::make_unique<OccGrid>();
    grid_->Initialize(dims, voxel, origin_, parameters.blockEdge);
  }
  grid_->SetParameters(parameters.rampHalfWidth, parameters.extraFront, parameters.extraBack, parameters.spare,
                       parameters.nSmooth);
  grid_->Reset();
  pointCache_.reserve(kTrimCount);
}

VolumetricMerging::~VolumetricMerging() = default;

void VolumetricMerging::Add(const Point& point) {
  if (!OccGridBase::IsIntegrable(point)) return;
  std::lock_guard<std::mutex> lock(cacheMutex_);
  pointCache_.push_back(point);
  ++pendingCount_;
  // Only integrated records may go, at most one chunk per call: with 5000 processed, 4096 are
  // erased and the border moves to 904.
  if (processedCount_ >= kTrimCount) {
    if (pointCache_.size() >= static_cast<std::size_t>(kTrimCount)) {
      pointCache_.erase(pointCache_.begin(), pointCache_.begin() + kTrimCount);
      processedCount_ -= kTrimCount;
    } else {
      QLOG_ERROR("Unexpected point cache size");
    }
  }
}

bool VolumetricMerging::RefreshSurface(Mesh& out) {
  // Points still waiting are left for the next refresh on this path.
  if (dirty_) {
    grid_->ExtractSurface(out);
    dirty_ = false;
    return true;
  }
  std::vector<Point> batch;
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    const std::int32_t processed = processedCount_;
    if (pointCache_.size() < static_cast<std::size_t>(processed) || processed < 0) {
      QLOG_ERROR("Invalid point cache");
      return false;
    }
    // The copy lets Integrate run without the lock, while Add may reallocate or shift the cache.
    batch.assign(pointCache_.begin() + processed, pointCache_.end());
  }
  const std::int32_t n = static_cast<std::int32_t>(batch.size());
  if (n > 0) {
    grid_->Integrate(batch.data(), n);
    grid_->ExtractSurface(out);
    // Added rather than stored, since Add may have trimmed meanwhile: if 5000 became 904, a batch
    // of 10 must give 914, not 5010.
    processedCount_ += n;
    pendingCount_ -= n;
  } else {
    grid_->ExtractSurface(out);
  }
  return true;
}

void VolumetricMerging::GetCurrentSurface(Mesh& out) { grid_->ExtractSurface(out); }

void VolumetricMerging::SyncGpu() {
  // gpuGrid_ is never set: no device grid is created anywhere, so there is nothing to sync.
  (void)gpuGrid_;
}

std::size_t VolumetricMerging::CachedCount() const {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  return pointCache_.size();
}

}  // namespace quarra
