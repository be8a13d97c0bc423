/*
 * Turns decoded stripes into a grid of 3D points with normals, then thins that grid. Init sizes
 * the grid and must come first, because WritePoint writes nothing until it has the system
 * parameters. WritePoint triangulates one stripe into one cell; ComputeNormals and
 * RemoveSmallClusters then work on the whole grid. The state they share is a cell's weight: 0
 * means empty, and both passes drop a point by zeroing its weight while its other fields stay
 * behind. Code that reads a cell must therefore test the weight first.
 */
#include "engine/imaging/decoding/DepthImageBuilder.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"

namespace quarra {
namespace {

struct Vec {
  float x, y, z;
};
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(const Vec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec Position(const DepthPoint& p) { return {p.x, p.y, p.z}; }
void AddTo(DepthPoint& p, const Vec& n, float scale) {
  p.nx += n.x * scale;
  p.ny += n.y * scale;
  p.nz += n.z * scale;
}

}  // namespace

// Keeps a pointer to systemParameters, which must outlive the later WritePoint calls. Negative
// counts are clamped to 0, and a rowStep below 1 is replaced by the configured downsampling,
// itself held to at least 1.
bool DepthImageBuilder::Init(int periods, int stripesPerPeriod, int rows, SystemParameters& systemParameters,
                             float depthBound, int rowStep) {
  periods_ = std::max(periods, 0);
  stripesPerPeriod_ = std::max(stripesPerPeriod, 0);
  depthBound_ = depthBound;
  systemParameters_ = &systemParameters;
  if (rowStep < 1) rowStep = systemParameters.Algorithm().Copy().rangeImagingVerticalDownsampling;
  rowStep_ = std::max(1, rowStep);
  if (!image_.Allocate({periods_ * stripesPerPeriod_, std::max(rows, 0)}, {1.0f, 1.0f})) {
    QLOG_ERROR("DepthImageBuilder::Init: no memory for {}x{} cells", periods_ * stripesPerPeriod_, rows);
    image_.Free();
    return false;
  }
  // A DepthPoint starts with weight 1, so without this loop untouched cells would pass for points.
  // Only the weight is reset; the other fields of an empty cell mean nothing.
  DepthPoint* cells = image_.GetData();
  for (std::size_t i = 0, n = image_.GetElementCount(); i < n; ++i) cells[i].weight = 0.0f;
  return true;
}

// A later stripe for the same cell replaces the earlier one. With 4 stripes per period, period 5
// and subColumn 2 give column 22.
void DepthImageBuilder::WritePoint(const StripePeak& stripe, int period, int subColumn,
                                   const TImage<Rgb, 2>* colorImage, bool lateralTest) {
  if (stripe.code < 0.0f || stripe.col < 0.0f || stripe.valid != 1 || !systemParameters_) return;
  const int column = period * stripesPerPeriod_ + subColumn;
  if (period < 0 || period >= periods_ || subColumn < 0 || subColumn >= stripesPerPeriod_ || stripe.row < 0 ||
      stripe.row >= Height())
    return;
  // The calibration and the colour image are addressed by raw rows, the grid by decoded ones: with
  // a row step of 3, decoded row 10 is raw row 30.
  const int rawRow = rowStep_ * stripe.row;
  Point3f p;
  systemParameters_->Calibration().Triangulate(stripe.col, static_cast<float>(rawRow), stripe.code, p);
  // Written as a negated comparison so that a NaN depth is rejected too.
  if (!(std::fabs(p.z) <= depthBound_)) return;
  if (lateralTest) {
    const bool inStrips = (p.x >= -5.0f && p.x <= 5.0f) || (p.y >= -6.0f && p.y <= 6.0f);
    // The two diagonal bounds together mean |x| + |y| < 13, a square standing on its corner. (6,
    // 6.5) lies outside both strips but passes here with 12.5; (7, 7) gives 14 and is skipped.
    const bool inSquare = std::fabs(p.x + p.y) < 13.0f && std::fabs(p.x - p.y) < 13.0f;
    if (!inStrips && !inSquare) return;
  }
  DepthPoint& cell = At(stripe.row, column);
  cell.x = p.x;
  cell.y = p.y;
  cell.z = p.z;
  cell.nx = cell.ny = cell.nz = 0.0f;
  cell.r = cell.g = cell.b = 255;
  if (colorImage && colorImage->GetData() && stripe.col < static_cast<float>(colorImage->GetDim(0)) &&
      rawRow < colorImage->GetDim(1)) {
    const Rgb& c = colorImage->GetData()[static_cast<std::size_t>(rawRow) * colorImage->GetDim(0) +
                                         static_cast<int>(stripe.col)];
    cell.r = c.r;
    cell.g = c.g;
    cell.b = c.b;
  }
  cell.label = stripe.label;
  cell.weight = 1.0f;
}

void DepthImageBuilder::ComputeNormals() {
  const int W = Width(), H = Height();
  DepthPoint* cells = image_.GetData();
  const std::size_t n = image_.GetElementCount();
  if (n == 0) return;
  if (dropped_.size() < n) dropped_.resize(n);
  // Offsets are {column, row}. Each table splits a 2 x 2 step square along one of its diagonals,
  // and all four triangles wind the same way, so that neighbouring normals add up instead of
  // cancelling.
  static constexpr int kOdd[2][3][2] = {{{0, 0}, {2, 0}, {0, 2}}, {{2, 2}, {0, 2}, {2, 0}}};
  static constexpr int kEven[2][3][2] = {{{0, 0}, {2, 0}, {2, 2}}, {{2, 2}, {0, 2}, {0, 0}}};
  // A triangle anchored at row r touches rows r and r + 2 only. Each block of rows
  // takes the triangles of its rows and of the two rows above, and adds into its own
  // rows alone: every point receives its terms in the order of one pass over the
  // whole grid, and no point is written by two threads. The two rows above are
  // worked twice: blocks of 16 rows keep that to an eighth (80 rows make five tasks).
  ForBlocks(H, 16, [&](std::int64_t first, std::int64_t last) {
    const int top = static_cast<int>(first), bottom = static_cast<int>(last);
    for (int r = top; r < bottom; ++r)
      for (int c = 0; c < W; ++c) {
        DepthPoint& p = cells[static_cast<std::size_t>(r) * W + c];
        p.nx = p.ny = p.nz = 0.0f;
      }
    for (int r = std::max(top - 2, 0); r < bottom && r + 2 < H; ++r) {
      for (int c = 0; c + 2 < W; ++c) {
        const auto& triangles = ((r + c) & 1) ? kOdd : kEven;
        for (const auto& t : triangles) {
          DepthPoint* q[3];
          bool complete = true, mine = false;
          for (int k = 0; k < 3; ++k) {
            const int row = r + t[k][1];
            q[k] = &cells[static_cast<std::size_t>(row) * W + (c + t[k][0])];
            complete &= q[k]->weight != 0.0f;
            mine |= row >= top && row < bottom;
          }
          if (!complete || !mine) continue;
          const Vec p0 = Position(*q[0]), p1 = Position(*q[1]), p2 = Position(*q[2]);
          const float l10 = Length(Sub(p1, p0)), l02 = Length(Sub(p0, p2)), l21 = Length(Sub(p2, p1));
          // Coincident points span no triangle and would spread infinities.
          if (!(l10 > 0.0f && l02 > 0.0f && l21 > 0.0f)) continue;
          // The corners (0,0,0), (1,0,0), (0,1,0) give (0,0,-1): where x grows with the column and
          // y with the row, normals face negative z. Reversing an operand or the winding in the
          // tables flips them.
          const Vec normal = Cross(Sub(p0, p2), Sub(p2, p1));
          const float scales[3] = {1.0f / (l10 * l02), 1.0f / (l21 * l02), 1.0f / (l10 * l21)};
          for (int k = 0; k < 3; ++k) {
            const int row = r + t[k][1];
            if (row >= top && row < bottom) AddTo(*q[k], normal, scales[k]);
          }
        }
      }
    }
    // Weights of this block's rows are still read by the block below: a point without
    // a normal is only marked here and dropped after the run.
    for (int r = top; r < bottom; ++r) {
      for (int c = 0; c < W; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * W + c;
        DepthPoint& p = cells[i];
        dropped_[i] = 0;
        if (p.weight == 0.0f) continue;
        const float length = Length({p.nx, p.ny, p.nz});
        // Catches points in no complete triangle, whose sum is still zero, as well as sums that
        // cancel out, overflow or are NaN.
        if (!(length > 0.0f) || !std::isfinite(length)) {
          dropped_[i] = 1;
          continue;
        }
        p.nx /= length;
        p.ny /= length;
        p.nz /= length;
      }
    }
  });
  for (std::size_t i = 0; i < n; ++i)
    if (dropped_[i]) cells[i].weight = 0.0f;
}

void DepthImageBuilder::RemoveSmallClusters(float distance, int minimumSize) {
  const int W = Width(), H = Height();
  const std::size_t n = image_.GetElementCount();
  if (n == 0) return;
  DepthPoint* cells = image_.GetData();
  // Label 0 means not reached. Clusters count from 1 and there can be at most n of them, hence the
  // n + 1 sizes.
  labels_.assign(n, 0);
  if (stack_.size() < n) stack_.resize(n);
  sizes_.assign(n + 1, 0);
  int next = 1;
  // Border cells never seed a cluster but can be joined from an interior neighbour.
  for (int r = 1; r + 1 < H; ++r) {
    for (int c = 1; c + 1 < W; ++c) {
      const std::size_t seed = static_cast<std::size_t>(r) * W + c;
      if (!(cells[seed].weight > 0.0f) || labels_[seed] != 0) continue;
      labels_[seed] = next;
      std::size_t top = 0;
      stack_[top++] = static_cast<int>(seed);
      while (top > 0) {
        const int at = stack_[--top];
        const int ar = at / W, ac = at % W;
        const float z = cells[at].z;
        const int neighbours[4][2] = {{ar + 1, ac}, {ar - 1, ac}, {ar, ac - 1}, {ar, ac + 1}};
        for (const auto& nb : neighbours) {
          if (nb[0] < 0 || nb[0] >= H || nb[1] < 0 || nb[1] >= W) continue;
          const std::size_t j = static_cast<std::size_t>(nb[0]) * W + nb[1];
          // Depth is compared between neighbours, not with the seed, so a cluster may drift: at
          // distance 1, depths 0, 0.8 and 1.6 in a row form one cluster.
          if (labels_[j] != 0 || !(std::fabs(cells[j].z - z) < distance)) continue;
          labels_[j] = next;
          // Empty cells join but do not carry the cluster further; each cell enters
          // the stack once, so it never outgrows the cell count.
          if (cells[j].weight > 0.0f) stack_[top++] = static_cast<int>(j);
        }
      }
      ++next;
    }
  }
  // Empty cells that joined a cluster are left out, so they cannot lift it over the minimum.
  for (std::size_t i = 0; i < n; ++i)
    if (cells[i].weight > 0.0f) ++sizes_[labels_[i]];
  // With a minimum of 20, a cluster of 19 points goes and one of 20 stays.
  for (std::size_t i = 0; i < n; ++i)
    if (cells[i].weight > 0.0f && sizes_[labels_[i]] < minimumSize) cells[i].weight = 0.0f;
}

}  // namespace quarra
