/*
 * Holds the grid state that integration and extraction build on: geometry, ramp parameters,
 * run-length columns and the cube lists per thread. Initialize must succeed first, because the
 * reset fills columns of the height it stores and the band width depends on its voxel scale.
 * Sampling reads the columns back and blends the eight voxels around a position, falling back on
 * fewer where some are unobserved.
 */
#include "engine/registration/fusion/OccGridBase.h"

#include <omp.h>

#include <cmath>

#include "engine/core/util/Log.h"

namespace quarra {

using occ_grid_detail::RunCursor;
using occ_grid_detail::TruncToInt;

OccGridBase::OccGridBase()
    : cellLists_(static_cast<std::size_t>(std::max({1, omp_get_num_procs(), omp_get_max_threads()}))) {}

OccGridBase::~OccGridBase() = default;

bool OccGridBase::Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& voxelSize,
                             const std::array<float, 3>& origin, float probeBoxSide) {
  bool valid = true;
  for (int a = 0; a < 3; ++a) valid &= dims[a] >= 0 && std::isfinite(voxelSize[a]) && voxelSize[a] > 0.0f;
  if (!valid) {
    QLOG_ERROR("Invalid grid geometry {} x {} x {} voxels of {} x {} x {}", dims[0], dims[1], dims[2],
               voxelSize[0], voxelSize[1], voxelSize[2]);
    scanLines_.Free();
    dims_ = {0, 0, 0};
    return false;
  }
  dims_ = dims;
  voxelSize_ = voxelSize;
  origin_ = origin;
  unitInv_ = 1.0f / voxelSize_[2];
  // Spreads a 6 x 6 x 6 lattice over the probe box, both end faces included: a side of 10 puts
  // probes at 0, 2, 4, 6, 8 and 10 on an axis.
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i)
        probes_[k * 36 + j * 6 + i] = {origin[0] + i / 5.0f * probeBoxSide, origin[1] + j / 5.0f * probeBoxSide,
                                       origin[2] + k / 5.0f * probeBoxSide};
  scanLines_.Free();
  if (!scanLines_.Allocate({dims[0], dims[1]}, {voxelSize[0], voxelSize[1]})) {
    QLOG_ERROR("No memory for {} x {} grid columns", dims[0], dims[1]);
    dims_ = {0, 0, 0};
    return false;
  }
  Reset();
  return true;
}

void OccGridBase::Reset() {
  // The qualified name pins this class's own version, whatever a derived class may define. An
  // empty column is one run of weight 0 over the full height.
  OccGridBase::ResetWithValue(0, 0);
  EmptyCellLists();
}

void OccGridBase::ResetWithValue(std::int16_t value, std::int32_t weight) {
  const ScanCell run(static_cast<std::uint32_t>(dims_[2]), value, weight, 0, 0, 0);
  const std::size_t n = scanLines_.GetElementCount();
  ScanLine* lines = scanLines_.GetData();
  for (std::size_t i = 0; i < n; ++i) lines[i].Assign(run);
}

void OccGridBase::EmptyCellLists() {
  for (auto& list : cellLists_) {
    list.clear();
    list.reserve(1024);
  }
}

void OccGridBase::StoreParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                                  std::int32_t nSmooth) {
  rampHalfWidth_ = rampHalfWidth;
  extraFront_ = extraFront;
  extraBack_ = extraBack;
  rampHalfWidthInv_ = 1.0f / rampHalfWidth;
  // An extra length of 0 gives an infinite inverse, which makes the fade in IntegratePoint drop to
  // weight 0 right outside the ramp.
  extraFrontInv_ = 1.0f / extraFront;
  extraBackInv_ = 1.0f / extraBack;
  lengthFront_ = rampHalfWidth + extraFront;
  lengthBack_ = rampHalfWidth + extraBack;
  // Voxels spanned by both lengths plus 2 spare: lengths 1.5 and 2 at a z spacing of 0.5 give 7 +
  // 2 = 9.
  bandVoxels_ = std::max(0, TruncToInt((lengthFront_ + lengthBack_) * unitInv_) + 2);
  spare_ = spare;
  nSmooth_ = nSmooth;
}

// Returns 0 when no probe is inside, 1 when the whole lattice is, 2 for a mixture; a null list
// counts as none.
std::int32_t OccGridBase::ClassifyRegionCoverage(const std::vector<PolygonRegion3D>* regions) const {
  if (!regions) return 0;
  int hits = 0;
  for (const auto& probe : probes_) hits += InPolygonRegions(*regions, probe.data()) ? 1 : 0;
  return hits == 0 ? 0 : (hits == kProbeCount ? 1 : 2);
}

bool OccGridBase::Sample(const float position[3], std::int16_t& value) const {
  float f[3];
  std::int32_t i[3];
  for (int a = 0; a < 3; ++a) {
    f[a] = (position[a] - origin_[a]) * unitInv_;
    if (!std::isfinite(f[a])) return false;
    i[a] = TruncToInt(f[a]);
    // Blending reads voxels i and i + 1, so with 10 voxels on an axis the highest usable i is 8.
    if (i[a] < 0 || i[a] + 2 > dims_[a]) return false;
  }
  // Per column (x + dx, y + dy): the runs at i.z and i.z + 1 blended along z.
  struct ColumnValue {
    float value;
    bool observedLow;  // the run at i.z has weight
  };
  const float t = f[2] - static_cast<float>(i[2]);
  auto column = [&](int dx, int dy) {
    RunCursor cursor(Column(i[0] + dx, i[1] + dy), dims_[2]);
    const ScanCell c0 = cursor.At(i[2]);
    const ScanCell c1 = cursor.At(i[2] + 1);
    const float a0 = c0.ValueAverage(), a1 = c1.ValueAverage();
    if (c0.weight > 0) return ColumnValue{c1.weight > 0 ? (1.0f - t) * a0 + t * a1 : a0, true};
    return ColumnValue{a1, false};
  };
  const ColumnValue c00 = column(0, 0), c10 = column(1, 0), c01 = column(0, 1), c11 = column(1, 1);
  const float u = f[1] - static_cast<float>(i[1]);
  auto pair = [u](const ColumnValue& near, const ColumnValue& far) {
    if (!near.observedLow) return far.value;
    return far.observedLow ? (1.0f - u) * near.value + u * far.value : near.value;
  };
  const float p0 = pair(c00, c01), p1 = pair(c10, c11);
  // From here p0 rests on an observed column, and p1 is used below only if c10 is observed. That
  // keeps out the value `pair` returns when neither of its columns has a weight at the lower
  // voxel.
  if (!c00.observedLow) return false;
  const float s = f[0] - static_cast<float>(i[0]);
  const float result = c10.observedLow ? (1.0f - s) * p0 + s * p1 : p0;
  value = static_cast<std::int16_t>(TruncToInt(result));
  return true;
}

}  // namespace quarra
