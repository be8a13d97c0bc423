/*
 * Merges oriented points into run-length voxel columns and extracts the surface from them. For a
 * point, samples along its normal mark a z range per column of a small window, the ranges are
 * widened to neighbouring columns, and the voxels in them get a signed ramp value and a confidence
 * that are added to the column as runs. Extraction walks the touched columns in parallel, feeds
 * the cubes to a worker and shifts the assembled mesh to the grid origin. The kept worker ties the
 * two halves together: new points or a new geometry discard it, which forces a fresh walk.
 */
#include "engine/registration/fusion/OccGrid.h"

#include <omp.h>

#include <cmath>
#include <new>

#include "engine/core/util/Log.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

using occ_grid_detail::TruncToInt;

namespace {

constexpr float kRampScale = 2023.0f;
constexpr float kConfidenceScale = 100.0f;

void AddZ(Zrange& range, std::int32_t z) {
  range.low = std::min(range.low, z);
  range.high = std::max(range.high, z);
}

// Both ends of `from` are offered to both bounds, so IntegratePoint skips empty ranges before it
// calls this.
void MergeRange(const Zrange& from, Zrange& into) {
  into.low = std::min({into.low, from.low, from.high});
  into.high = std::max({into.high, from.low, from.high});
}

}  // namespace

OccGrid::OccGrid() = default;
OccGrid::~OccGrid() = default;

// The worker goes first, so a mesh of the previous geometry cannot be handed out afterwards.
// Either failure leaves dims_ at zero, with which IntegratePoint rejects the columns and
// ExtractSurface returns early.
bool OccGrid::Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& voxelSize,
                         const std::array<float, 3>& origin, float probeBoxSide) {
  worker_.reset();
  if (!OccGridBase::Initialize(dims, voxelSize, origin, probeBoxSide)) {
    touched_.Free();
    return false;
  }
  if (!touched_.Allocate({dims[0], dims[1]}, {voxelSize[0], voxelSize[1]})) {
    QLOG_ERROR("No memory for {} x {} column flags", dims[0], dims[1]);
    scanLines_.Free();
    dims_ = {0, 0, 0};
    return false;
  }
  // Pooled storage comes back as it was left.
  bool* flags = touched_.GetData();
  // A stale true would make ExtractSurface walk a column that has received no point.
  for (std::size_t i = 0; i < touched_.GetElementCount(); ++i) flags[i] = false;
  return true;
}

// Uses unitInv_ and dims_ as Initialize left them, so it belongs after Initialize. The scratch
// size is a starting size: with a band of 5 in a 100 x 100 grid it is 25 entries, as the cap is
// 102 * 102 = 10404.
void OccGrid::SetParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                            std::int32_t nSmooth) {
  StoreParameters(rampHalfWidth, extraFront, extraBack, spare, nSmooth);
  // No window is wider than the grid plus the one column that dilates into it.
  const std::size_t band = static_cast<std::size_t>(bandVoxels_);
  const std::size_t cap = static_cast<std::size_t>(dims_[0] + 2) * static_cast<std::size_t>(dims_[1] + 2);
  zRangeScratch_.assign(std::min(band * band, cap), Zrange{});
}

// Points are merged one after another because they share the two scratch buffers. The worker is
// dropped even for a null or empty batch, so the next extraction walks the grid again.
void OccGrid::Integrate(const Point* points, std::int32_t count) {
  if (points) {
    for (std::int32_t k = 0; k < count; ++k) IntegratePoint(points[k]);
  }
  worker_.reset();
}

void OccGrid::IntegratePoint(const Point& point) {
  if (!OccGridBase::IsIntegrable(point) || point.weight == 0.0f) return;
  const float q = point.weight;
  const float n[3] = {point.nx, point.ny, point.nz};
  const float p[3] = {point.x, point.y, point.z};
  float g[3], p1[3], p2[3];
  // g is relative to the grid origin and serves the column search; p keeps the original
  // coordinates, which the distance test further down compares with voxel corners. p1 lies ahead
  // along the normal, p2 behind it.
  for (int a = 0; a < 3; ++a) {
    g[a] = p[a] - origin_[a];
    p1[a] = g[a] + n[a] * lengthFront_;
    p2[a] = g[a] - n[a] * lengthBack_;
  }
  std::int64_t low[2], high[2];
  for (int a = 0; a < 2; ++a) {
    low[a] = TruncToInt(std::min(p1[a], p2[a]) * unitInv_);
    high[a] = TruncToInt(std::max(p1[a], p2[a]) * unitInv_);
  }
  std::int64_t centre[2] = {0, 0};
  if (nSmooth_ != 0) {
    for (int a = 0; a < 2; ++a) {
      centre[a] = TruncToInt(g[a] * unitInv_);
      low[a] = std::min<std::int64_t>(low[a], std::max<std::int64_t>(centre[a] - 1, 0));
      high[a] = std::max<std::int64_t>(high[a], std::min<std::int64_t>(centre[a] + 1, dims_[a]));
    }
  }
  // Only the grid's columns and the one column below each axis (it dilates into
  // column 0) can change anything, so the window is cut to them; samples that fall
  // outside the cut are dropped, which gives the same columns as the full window.
  std::int64_t lo[2], hi[2];
  for (int a = 0; a < 2; ++a) {
    lo[a] = std::max<std::int64_t>(low[a], -1);
    hi[a] = std::min<std::int64_t>(high[a], dims_[a]);
    if (lo[a] > hi[a]) return;
  }
  const std::int64_t w = hi[0] - lo[0] + 1;
  const std::int64_t h = hi[1] - lo[1] + 1;
  const std::size_t cells = static_cast<std::size_t>(w * h);
  // Smoothing or a normal longer than 1 can widen the window beyond the band.
  if (zRangeScratch_.size() < cells) zRangeScratch_.resize(cells);
  std::fill_n(zRangeScratch_.begin(), cells, Zrange{});
  auto add = [&](std::int64_t cx, std::int64_t cy, std::int32_t z) {
    // Clamping uses the full window and the rejection uses the cut one. Clamping straight to the
    // cut would pile samples from outside the grid onto its border columns.
    cx = std::clamp(cx, low[0], high[0]);
    cy = std::clamp(cy, low[1], high[1]);
    if (cx < lo[0] || cx > hi[0] || cy < lo[1] || cy > hi[1]) return;
    AddZ(zRangeScratch_[static_cast<std::size_t>((cx - lo[0]) + w * (cy - lo[1]))], z);
  };

  if (nSmooth_ != 0) add(centre[0], centre[1], TruncToInt(g[2] * unitInv_));
  const float step = voxelSize_[2];
  const float scale = step * unitInv_;
  // The normal in voxel units per step. With a z spacing of 0.5, unitInv_ is 2 and scale is 1, so
  // a unit normal advances one voxel at a time.
  const float v[3] = {n[0] * scale, n[1] * scale, n[2] * scale};
  for (int direction = 0; direction < 2; ++direction) {
    const float sign = direction == 0 ? 1.0f : -1.0f;
    const float length = direction == 0 ? lengthFront_ : lengthBack_;
    float r[3] = {g[0] * unitInv_, g[1] * unitInv_, g[2] * unitInv_};
    for (float travelled = 0.0f; travelled < length; travelled += step) {
      add(TruncToInt(r[0]), TruncToInt(r[1]), TruncToInt(r[2]));
      for (int a = 0; a < 3; ++a) r[a] += sign * v[a];
      if (travelled + step == travelled) break;  // a step too small to advance
    }
  }

  // Widen every range by what its lower neighbours held before this step.
  for (std::int64_t x = w - 1; x >= 0; --x) {
    // Running downwards means that a column has already passed on its own range before a lower
    // neighbour widens it. Upward loops would carry one range across the whole window instead of a
    // single column.
    for (std::int64_t y = h - 1; y >= 0; --y) {
      const Zrange r = zRangeScratch_[static_cast<std::size_t>(x + w * y)];
      if (r.IsEmpty()) continue;
      if (x + 1 < w) MergeRange(r, zRangeScratch_[static_cast<std::size_t>(x + 1 + w * y)]);
      if (x + 1 < w && y + 1 < h) MergeRange(r, zRangeScratch_[static_cast<std::size_t>(x + 1 + w * (y + 1))]);
      if (y + 1 < h) MergeRange(r, zRangeScratch_[static_cast<std::size_t>(x + w * (y + 1))]);
    }
  }

  const std::int32_t nz = dims_[2];
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      Zrange r = zRangeScratch_[static_cast<std::size_t>(x + w * y)];
      if (r.IsEmpty()) continue;
      // The z counterpart of the widening across columns: a range of 4 to 6 becomes 4 to 7, so the
      // voxel above the last sample is updated too.
      r.high += 1;
      const std::int64_t gx = lo[0] + x, gy = lo[1] + y;
      // Columns outside the grid have done their part once their range has spread into the grid.
      if (gx < 0 || gx >= dims_[0] || gy < 0 || gy >= dims_[1]) continue;
      const std::int32_t zmin = std::max(0, r.low);
      const std::int32_t zmax = std::min(nz - 1, r.high);
      runScratch_.clear();
      std::int64_t empty = zmin;
      const float cornerX = origin_[0] + static_cast<float>(gx) * voxelSize_[0];
      const float cornerY = origin_[1] + static_cast<float>(gy) * voxelSize_[1];
      for (std::int32_t z = zmin; z <= zmax; ++z) {
        const float cornerZ = origin_[2] + static_cast<float>(z) * voxelSize_[2];
        // Signed distance from the point's tangent plane, positive on the side the normal points
        // to. With a half width of 2, a distance of 1 gives a ramp of 0.5 and a value of 1011.
        const float d = (cornerX - p[0]) * n[0] + (cornerY - p[1]) * n[1] + (cornerZ - p[2]) * n[2];
        const float ramp = std::clamp(d * rampHalfWidthInv_, -1.0f, 1.0f);
        const std::int32_t value = TruncToInt(ramp * kRampScale);
        float weight = q;
        if (d > rampHalfWidth_)
          weight *= std::max(0.0f, 1.0f - (d - rampHalfWidth_) * extraFrontInv_);
        else if (d < -rampHalfWidth_)
          weight *= std::max(0.0f, 1.0f - (-rampHalfWidth_ - d) * extraBackInv_);
        // Beyond the ramp the weight fades out: with half width 2, extra front 4 and distance 3, a
        // point of weight 1 keeps 1 - 1 / 4 = 0.75, a confidence of 75. A weight of 0.009
        // truncates to 0 and the voxel counts as a gap.
        const std::int32_t confidence = TruncToInt(kConfidenceScale * weight);
        // Compared with 0 for inequality because a withdrawing point has negative confidence,
        // which must reach the column as well.
        if (confidence != 0) {
          if (empty > 0) runScratch_.emplace_back(static_cast<std::uint32_t>(empty), 0, 0, 0, 0, 0);
          runScratch_.emplace_back(1, value, confidence, point.red, point.green, point.blue);
          empty = 0;
        } else {
          ++empty;
        }
      }
      empty += nz - static_cast<std::int64_t>(zmax) - 1;
      if (empty == nz) continue;
      if (empty > 0) runScratch_.emplace_back(static_cast<std::uint32_t>(empty), 0, 0, 0, 0, 0);
      ColumnRef(static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy)).Add(runScratch_);
      touched_.GetData()[gx + dims_[0] * gy] = true;
    }
  }
}

void OccGrid::ExtractSurface(Mesh& out) {
  if (!worker_) {
    EmptyCellLists();
    if (dims_[0] < 2 || dims_[1] < 2 || dims_[2] < 2) return;
    worker_ = std::make_unique<MarchingCubesWorker>(
        std::array<std::int32_t, 3>{dims_[0] - 1, dims_[1] - 1, dims_[2] - 1}, voxelSize_);
    const int threads = std::min(worker_->ThreadSlots(), static_cast<int>(cellLists_.size()));
    bool failed = false;
    // One parallel loop over x: each thread appends to its own cell list and worker slot.
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int32_t x = 0; x < dims_[0] - 1; ++x) {
      auto& list = cellLists_[static_cast<std::size_t>(omp_get_thread_num())];
      // An exception may not leave an OpenMP loop body, so a failed allocation is caught here and
      // recorded in a shared flag. After the loop the partial worker is discarded, and a later
      // call starts over.
      try {
        for (std::int32_t y = 0; y < dims_[1] - 1; ++y) {
          if (!IsTouched(x, y)) continue;
          WalkColumns(x, y, [&](const mcInfo& cube) {
            list.push_back(cube);
            worker_->AddInteriorCell(cube, {cube.x, cube.y, cube.z}, kSurfaceIso, kMinWeight);
          });
        }
      } catch (const std::bad_alloc&) {
#pragma omp atomic write
        failed = true;
      }
    }
    if (failed) {
      QLOG_ERROR("No memory for the surface of a {} x {} x {} grid", dims_[0], dims_[1], dims_[2]);
      worker_.reset();
      EmptyCellLists();
      out.Clear();
      return;
    }
  }
  worker_->AssembleMesh(out);
  // The shift is applied to the caller's copy. The worker's kept mesh stays relative to the
  // origin, so repeated extractions do not add the offset twice.
  float* v = out.GetVertices();
  for (std::int32_t i = 0; i < out.GetVertexCount(); ++i)
    for (int a = 0; a < 3; ++a) v[3 * i + a] += origin_[a];
}

}  // namespace quarra
