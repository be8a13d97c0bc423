#pragma once
// The occupancy grid of one block of the live surface: a regular voxel grid whose
// vertical columns are run-length lists, into which oriented points are integrated as
// short signed ramps along their normals. Its surface is the zero level of the
// averaged ramp values. The base holds the geometry, the integration parameters, the
// columns, the per-thread cell lists of the last extraction and the probe lattice of
// the region-coverage test; a concrete grid integrates and extracts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/memory/TImage.h"
#include "engine/registration/fusion/ScanCell.h"
#include "engine/registration/fusion/ScanLine.h"

namespace quarra {

class Mesh;

// The z-indices one point reaches in one column; low = kEmpty marks an empty range.
struct Zrange {
  static constexpr std::int32_t kEmpty = 10000;
  std::int32_t low = kEmpty;
  std::int32_t high = -kEmpty;
  bool IsEmpty() const { return low == kEmpty; }
};

// One marching-cubes cell: its eight corner runs in the order dx + 2 dy + 4 dz and
// the index of its lower corner.
struct mcInfo {
  ScanCell corners[8];
  std::int32_t x = 0, y = 0, z = 0;
};

class OccGridBase {
 public:
  // Only corners of at least this weight shape the surface; the surface is where
  // the value average crosses kSurfaceIso.
  static constexpr std::int32_t kMinWeight = 100;
  static constexpr std::int16_t kSurfaceIso = 0;
  static constexpr int kProbeCount = 216;

  OccGridBase();
  virtual ~OccGridBase();
  OccGridBase(const OccGridBase&) = delete;
  OccGridBase& operator=(const OccGridBase&) = delete;

  // Geometry, probes and columns, then Reset. False (the grid stays empty) for a
  // negative extent, a voxel size that is not finite and positive, or columns that
  // cannot be had.
  virtual bool Initialize(const std::array<std::int32_t, 3>& dims, const std::array<float, 3>& voxelSize,
                          const std::array<float, 3>& origin, float probeBoxSide);
  // Every column becomes one unobserved run; every cell list is emptied.
  virtual void Reset();
  // Every column becomes one run of `value` observed with `weight`.
  virtual void ResetWithValue(std::int16_t value, std::int32_t weight);
  // The integration band: ramp half-width, extra falloff in front of and behind it.
  // Needs Initialize first.
  virtual void SetParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                             std::int32_t nSmooth) = 0;
  // The current surface, in the owner's coordinates.
  virtual void ExtractSurface(Mesh& out) = 0;
  virtual void Integrate(const Point* points, std::int32_t count) = 0;

  // A point whose position, normal or weight is not finite would turn into arbitrary
  // integers and spoil a column's sums for good; such points are never integrated.
  static bool IsIntegrable(const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.nx) &&
           std::isfinite(p.ny) && std::isfinite(p.nz) && std::isfinite(p.weight);
  }

  // Per-thread cell lists filled by the last extraction.
  const std::vector<std::vector<mcInfo>>& GetCellLists() const { return cellLists_; }
  // Interpolated ramp value at `position`; false outside the grid's last layer or
  // where the lower corner column is unobserved.
  bool Sample(const float position[3], std::int16_t& value) const;

  // How much of the block the region list covers, judged on the 6 x 6 x 6 probe
  // lattice: 0 no probe inside (also for a null list), 1 all inside, 2 some.
  std::int32_t ClassifyRegionCoverage(const std::vector<PolygonRegion3D>* regions) const;

  const std::array<std::int32_t, 3>& GetDims() const { return dims_; }
  const std::array<float, 3>& GetOrigin() const { return origin_; }
  const std::array<float, 3>& GetVoxelSize() const { return voxelSize_; }
  std::int32_t GetBandVoxels() const { return bandVoxels_; }
  const ScanLine& Column(std::int32_t x, std::int32_t y) const { return scanLines_.GetData()[x + dims_[0] * y]; }

 protected:
  ScanLine& ColumnRef(std::int32_t x, std::int32_t y) { return scanLines_.GetData()[x + dims_[0] * y]; }
  void EmptyCellLists();
  // Stores the band parameters and their derived values (lengths, inverses, band).
  void StoreParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                       std::int32_t nSmooth);
  // Walks columns (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1) together from the
  // bottom and hands every cube with valid corners on both sides of the surface to
  // `active`, skipping whole runs of cubes that repeat an inactive face.
  template <class ActiveCube>
  void WalkColumns(std::int32_t x, std::int32_t y, ActiveCube&& active) const;

  // A column of the image holds a std::vector, which the pooled images cannot carry,
  // so the columns are a plain owned image.
  TImage<ScanLine, 2> scanLines_;
  std::vector<std::vector<mcInfo>> cellLists_;
  std::array<float, 3> origin_{0.0f, 0.0f, 0.0f};
  std::array<std::int32_t, 3> dims_{0, 0, 0};
  std::array<float, 3> voxelSize_{1.0f, 1.0f, 1.0f};
  float unitInv_ = 1.0f;
  std::array<std::array<float, 3>, kProbeCount> probes_{};

  float lengthFront_ = 0.5f;
  float lengthBack_ = 0.75f;
  std::int32_t bandVoxels_ = 2;
  float rampHalfWidth_ = 0.25f;
  float rampHalfWidthInv_ = 4.0f;
  float extraFront_ = 0.25f;
  float extraFrontInv_ = 4.0f;
  float extraBack_ = 0.5f;
  float extraBackInv_ = 2.0f;
  float spare_ = -1.0f;  // kept for the record layout of the parameters, never read
  std::int32_t nSmooth_ = 0;

  std::vector<ScanCell> runScratch_;
};

namespace occ_grid_detail {

// Truncation toward zero that stays defined for every float: NaN gives 0 and the
// result is held within +-2^30, far beyond any grid, so sums of a few never overflow.
inline std::int32_t TruncToInt(float v) {
  constexpr float kLimit = 1073741824.0f;
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -kLimit, kLimit));
}

// Walks one column upwards: the run that holds a given z (z never decreases).
class RunCursor {
 public:
  RunCursor(const ScanLine& line, std::int32_t depth) : cells_(line.Cells()), depth_(depth) {}
  const ScanCell& At(std::int32_t z) {
    while (index_ < cells_.size() && start_ + static_cast<std::int64_t>(cells_[index_].length) <= z) {
      start_ += cells_[index_].length;
      ++index_;
    }
    return index_ < cells_.size() ? cells_[index_] : kUnobserved;
  }
  // End (start + length) of the run returned last; a column cut short ends at its depth.
  std::int64_t End() const { return index_ < cells_.size() ? start_ + cells_[index_].length : depth_; }

 private:
  static inline const ScanCell kUnobserved{};
  const std::vector<ScanCell>& cells_;
  std::int64_t depth_;
  std::size_t index_ = 0;
  std::int64_t start_ = 0;
};

}  // namespace occ_grid_detail

template <class ActiveCube>
void OccGridBase::WalkColumns(std::int32_t x, std::int32_t y, ActiveCube&& active) const {
  using occ_grid_detail::RunCursor;
  const std::int32_t nz = dims_[2];
  RunCursor lower[4] = {{Column(x, y), nz}, {Column(x + 1, y), nz}, {Column(x, y + 1), nz}, {Column(x + 1, y + 1), nz}};
  RunCursor upper[4] = {{Column(x, y), nz}, {Column(x + 1, y), nz}, {Column(x, y + 1), nz}, {Column(x + 1, y + 1), nz}};
  mcInfo cube;
  cube.x = x;
  cube.y = y;
  for (std::int32_t z = 0; z <= nz - 2;) {
    bool inside = false, outside = false;
    for (int k = 0; k < 4; ++k) {
      cube.corners[k] = lower[k].At(z);
      cube.corners[4 + k] = upper[k].At(z + 1);
    }
    for (const ScanCell& c : cube.corners) {
      if (c.weight < kMinWeight) continue;
      (c.ValueAverage() < kSurfaceIso ? inside : outside) = true;
    }
    if (inside && outside) {
      cube.z = z;
      active(cube);
      ++z;
      continue;
    }
    std::int64_t end = upper[0].End();
    for (int k = 1; k < 4; ++k) end = std::min(end, upper[k].End());
    z = static_cast<std::int32_t>(end - 1);
  }
}

}  // namespace quarra
