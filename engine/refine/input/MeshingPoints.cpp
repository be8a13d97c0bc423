/*
 * Builds and thins the point set through three parallel arrays that must stay aligned. Collection
 * compacts the usable records to the front. Downsampling numbers each point's grid cell, sorts the
 * points by cell, sums each run of equal cells and writes one weighted mean per cell. It relies on
 * finite coordinates and nonzero weights, so collection comes first; the outlier filter and the
 * export work on whatever set is present.
 */
#include "engine/refine/input/MeshingPoints.h"

#include <omp.h>
#include <parallel/algorithm>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/util/Log.h"
#include "engine/refine/input/PointCloudFilter.h"

namespace quarra {
namespace {

bool IsFiniteRecord(const float* p, float weight) {
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(p[k])) return false;
  }
  return std::isfinite(weight) && weight != 0.0f;
}

// A point's cell and its index. Sorting whole records (not the cell shifted into the
// upper half of one 64-bit key) keeps cells whose numbers differ by a multiple of 2^32
// apart; below 2^32 cells the order is that of the packed key.
struct CellKey {
  std::uint64_t cell;
  std::uint32_t index;
  bool operator<(const CellKey& other) const {
    return cell < other.cell || (cell == other.cell && index < other.index);
  }
};

// Weighted sums over one cell. Position and colour are later divided by the weight, the normal by
// its own length.
struct CellSum {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float normal[3] = {0.0f, 0.0f, 0.0f};
  float colour[3] = {0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
};

// Keys are unique, so the parallel sort gives the same order as the plain one.
constexpr std::size_t kParallelSortThreshold = 2048;

std::uint8_t ColourByte(float value) {
  // The negated test also sends NaN to 0. Together with the upper limit it keeps the cast in
  // range, since converting an out-of-range float to an integer is undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);  // truncation toward zero
}

}  // namespace

void MeshingPoints::CollectFromViews(PointArraySource* views) {
  if (!views) return;
  points.clear();
  colors.clear();
  weights.clear();
  views->ExportPointArrays(points, colors, weights);
  // Only points present in all three arrays count: 10 positions, 9 colours and 10 weights give 9.
  const std::size_t given = std::min({points.size() / 6, colors.size() / 3, weights.size()});
  if (points.size() != 6 * given || colors.size() != 3 * given || weights.size() != given) {
    QLOG_ERROR("quarra::MeshingPoints::CollectFromViews: the views gave {} positions, {} colours and {} weights; "
               "{} points are kept",
               points.size() / 6, colors.size() / 3, weights.size(), given);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < given; ++i) {
    if (!IsFiniteRecord(&points[6 * i], weights[i])) continue;
    // Survivors move down over dropped records and keep their order. Since kept never exceeds i,
    // no unread record is overwritten.
    if (kept != i) {
      std::copy_n(&points[6 * i], 6, &points[6 * kept]);
      std::copy_n(&colors[3 * i], 3, &colors[3 * kept]);
      weights[kept] = weights[i];
    }
    ++kept;
  }
  points.resize(6 * kept);
  colors.resize(3 * kept);
  weights.resize(kept);
  if (kept != given) {
    QLOG_WARN("quarra::MeshingPoints::CollectFromViews: dropped {} of {} points with a non-finite position, "
              "normal or weight or a weight of 0",
              given - kept, given);
  }
}

void MeshingPoints::RemoveOutliers() {
  // The filter is created for this call and works on this set directly, not on a copy.
  PointCloudFilter filter;
  filter.RemoveStatisticalOutliers(*this);
}

void MeshingPoints::GetBounds(float bounds[6]) const {
  const std::int32_t n = Size();
  if (n == 0) return;
  float lo[3] = {points[0], points[1], points[2]};
  float hi[3] = {points[0], points[1], points[2]};
  for (std::int32_t i = 1; i < n; ++i) {
    const float* p = &points[6 * static_cast<std::size_t>(i)];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    bounds[a] = lo[a];
    bounds[3 + a] = hi[a];
  }
}

void MeshingPoints::VoxelDownsample(float cellEdge) {
  const std::int64_t n = Size();
  // The empty case has to leave before GetBounds, which would not fill the bounds array.
  if (n == 0 || static_cast<double>(cellEdge) < 1e-6) return;

  float bounds[6];
  GetBounds(bounds);
  const float inv = 1.0f / cellEdge;
  float base[3];
  std::uint64_t dim[3];
  constexpr double kMaxSpan = 9223372036854775808.0;  // 2^63
  for (int a = 0; a < 3; ++a) {
    // Floor, not truncation, keeps cells equally wide across zero. With edge 0.05, a minimum of
    // -0.07 falls in cell -2 and a maximum of 0.12 in cell 2, so this axis gets 2 + 2 + 1 = 5
    // cells.
    base[a] = std::floor(bounds[a] * inv);
    const double span = static_cast<double>(std::floor(bounds[3 + a] * inv)) - static_cast<double>(base[a]);
    // Written as a negation so that a NaN span is refused too; the upper limit keeps the
    // conversion to an integer defined.
    if (!(span >= 0.0 && span < kMaxSpan)) {
      QLOG_ERROR("quarra::MeshingPoints::VoxelDownsample: the extent {} .. {} on axis {} does not fit a grid of "
                 "cell edge {}; the points are kept as they are",
                 bounds[a], bounds[3 + a], a, cellEdge);
      return;
    }
    dim[a] = static_cast<std::uint64_t>(span) + 1;
  }
  std::uint64_t plane = 0, cells = 0;
  // The builtin returns true when the product does not fit, so a wrapped cell count is never used.
  if (__builtin_mul_overflow(dim[1], dim[2], &plane) || __builtin_mul_overflow(dim[0], plane, &cells) ||
      cells > (std::uint64_t{1} << 63)) {
    QLOG_ERROR("quarra::MeshingPoints::VoxelDownsample: a grid of {} x {} x {} cells of edge {} has more than 2^63 "
               "cells; the points are kept as they are",
               dim[0], dim[1], dim[2], cellEdge);
    return;
  }

  std::vector<CellKey> keys(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    const float* p = &points[6 * static_cast<std::size_t>(i)];
    std::uint64_t k[3];
    // The same floor expression as for the bounds, so the lowest point gets 0 and no difference is
    // negative before the unsigned cast.
    for (int a = 0; a < 3; ++a) k[a] = static_cast<std::uint64_t>(std::floor(p[a] * inv) - base[a]);
    // Numbers cells with z running fastest. For dimensions 3, 4, 5 the plane is 20, and cell (1,
    // 2, 3) becomes 20 + 10 + 3 = 33.
    keys[static_cast<std::size_t>(i)] = {k[0] * plane + k[1] * dim[2] + k[2], static_cast<std::uint32_t>(i)};
  }
  if (keys.size() > kParallelSortThreshold && omp_get_max_threads() > 1) {
    __gnu_parallel::sort(keys.begin(), keys.end());
  } else {
    std::sort(keys.begin(), keys.end());
  }

  std::vector<std::uint32_t> cellOfKey(keys.size());
  std::size_t m = 0;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    // Gives the occupied cells dense numbers: sorted cells 4, 4, 9, 12 become 0, 0, 1, 2. The
    // increment after the loop turns the last number into a count, here 3.
    if (j > 0 && keys[j].cell != keys[j - 1].cell) ++m;
    cellOfKey[j] = static_cast<std::uint32_t>(m);
  }
  ++m;

  std::vector<CellSum> sums(m);
  // Runs serially in key order, where ties are broken by point index. Float addition depends on
  // order, so this keeps the sums the same for any thread count.
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const std::size_t i = keys[j].index;
    CellSum& s = sums[cellOfKey[j]];
    const float w = weights[i];
    const float* p = &points[6 * i];
    for (int a = 0; a < 3; ++a) {
      s.position[a] += w * p[a];
      s.normal[a] += w * p[3 + a];
      s.colour[a] += w * static_cast<float>(colors[3 * i + a]);
    }
    s.weight += w;
  }

  std::vector<float> merged(6 * m);
  std::vector<float> mergedWeights(m);
#pragma omp parallel for schedule(static)
  for (std::int64_t c = 0; c < static_cast<std::int64_t>(m); ++c) {
    const CellSum& s = sums[static_cast<std::size_t>(c)];
    float* out = &merged[6 * static_cast<std::size_t>(c)];
    mergedWeights[static_cast<std::size_t>(c)] = s.weight;
    if (s.weight == 0.0f) {
      // Left as accumulated; its colour bytes keep what the array holds there.
      std::copy_n(s.position, 3, out);
      std::copy_n(s.normal, 3, out + 3);
      continue;
    }
    const float inverseWeight = 1.0f / s.weight;
    for (int a = 0; a < 3; ++a) out[a] = s.position[a] * inverseWeight;
    const float length = std::sqrt(s.normal[0] * s.normal[0] + s.normal[1] * s.normal[1] + s.normal[2] * s.normal[2]);
    // Opposing normals can cancel out; the normal then stays zero instead of becoming NaN.
    for (int a = 0; a < 3; ++a) out[3 + a] = length > 0.0f ? s.normal[a] / length : 0.0f;
    // Writing into the source array works because the sums already hold all the input colours and
    // there are no more cells than points. Weights 1 and 3 with reds 100 and 201 give 703 / 4 =
    // 175.75, stored as 175.
    for (int a = 0; a < 3; ++a) colors[3 * static_cast<std::size_t>(c) + a] = ColourByte(inverseWeight * s.colour[a]);
  }
  points.swap(merged);
  weights.swap(mergedWeights);
  // The first 3 * m bytes now hold the cell colours; cutting off the rest realigns this array with
  // the two swapped ones.
  colors.resize(3 * m);
  colors.shrink_to_fit();
}

void MeshingPoints::ExportToCloud(PtCloud& cloud) const {
  const std::int32_t n = Size();
  // Appends to whatever the cloud holds, as nothing here clears it first.
  for (std::int32_t i = 0; i < n; ++i) {
    const float* p = &points[6 * static_cast<std::size_t>(i)];
    const std::uint8_t* c = &colors[3 * static_cast<std::size_t>(i)];
    Point record(p[0], p[1], p[2], p[3], p[4], p[5], c[0], c[1], c[2], weights[static_cast<std::size_t>(i)], -1);
    record.label = 0;
    cloud.Insert(record);
  }
}

}  // namespace quarra
