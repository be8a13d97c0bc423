/*
 * Builds grids, point sets and view changes for the fusion tests and compares results exactly.
 * Grid comparison has two stages: GridVoxels expands each column's runs into single-voxel cells,
 * then SameGrid checks two such lists cell by cell through SameSums, so two grids holding the same
 * voxels match even if their runs are split differently. SpherePoints and PlanePoints make
 * oriented points, which PointInserts turns into the changes a view would report.
 */
#include "engine/registration/tests/support/GridFixtures.h"

#include <cmath>
#include <numbers>

namespace quarra::testing {

void InitLiveBlock(OccGrid& grid, std::int32_t voxels, std::array<float, 3> origin) {
  // The last argument is the distance between the outer voxel centres: 51 voxels have 50 gaps of
  // 0.2, which gives 10.
  grid.Initialize({voxels, voxels, voxels}, {kVoxel, kVoxel, kVoxel}, origin, (voxels - 1) * kVoxel);
  grid.SetParameters(kRampHalfWidth, kExtraFront, kExtraBack, 0.8f, 0);
  grid.Reset();
}

std::vector<ScanCell> Voxels(const ScanLine& line) {
  std::vector<ScanCell> out;
  for (const ScanCell& c : line.Cells()) {
    ScanCell one = c;
    one.length = 1;
    // A run of length 3 becomes three cells of length 1. The sums are copied, not divided, because
    // they hold for each voxel of the run.
    out.insert(out.end(), c.length, one);
  }
  return out;
}

std::vector<std::vector<ScanCell>> GridVoxels(const OccGridBase& grid) {
  std::vector<std::vector<ScanCell>> out;
  // Column (x, y) ends up at index y * dims[0] + x.
  for (std::int32_t y = 0; y < grid.GetDims()[1]; ++y)
    for (std::int32_t x = 0; x < grid.GetDims()[0]; ++x) out.push_back(Voxels(grid.Column(x, y)));
  return out;
}

bool SameSums(const ScanCell& a, const ScanCell& b) {
  // Equality is exact, with no tolerance for rounding in the sums.
  return a.length == b.length && a.valueSum == b.valueSum && a.weight == b.weight && a.colorSum[0] == b.colorSum[0] &&
         a.colorSum[1] == b.colorSum[1] && a.colorSum[2] == b.colorSum[2];
}

bool SameGrid(const std::vector<std::vector<ScanCell>>& a, const std::vector<std::vector<ScanCell>>& b) {
  // Both size checks must come first, as the inner loop indexes b by the sizes of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t z = 0; z < a[i].size(); ++z)
      if (!SameSums(a[i][z], b[i][z])) return false;
  }
  return true;
}

std::vector<Point> SpherePoints(std::array<float, 3> centre, float radius, float spacing,
                                std::array<std::uint8_t, 3> colour) {
  std::vector<Point> out;
  const double pi = std::numbers::pi;
  const int rings = static_cast<int>(std::ceil(pi * radius / spacing));
  for (int i = 0; i <= rings; ++i) {
    const double theta = pi * i / rings;
    // At the poles the circumference shrinks to nothing, so max keeps one point there. Rounding up
    // keeps neighbours on a ring no further apart than spacing.
    const int around = std::max(1, static_cast<int>(std::ceil(2 * pi * radius * std::sin(theta) / spacing)));
    for (int j = 0; j < around; ++j) {
      const double phi = 2 * pi * j / around;
      const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                          static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))};
      out.emplace_back(centre[0] + radius * n[0], centre[1] + radius * n[1], centre[2] + radius * n[2], n[0], n[1],
                       n[2], colour[0], colour[1], colour[2], 1.0f, -1);
    }
  }
  return out;
}

std::vector<Point> PlanePoints(float height, float lo, float hi, float spacing, std::array<std::uint8_t, 3> colour) {
  std::vector<Point> out;
  // Rounding up tightens the step so that both edges are hit: a width of 1 with spacing 0.3 gives
  // n = 4, hence 25 points 0.25 apart.
  const int n = static_cast<int>(std::ceil((hi - lo) / spacing));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      out.emplace_back(lo + (hi - lo) * i / n, lo + (hi - lo) * j / n, height, 0.0f, 0.0f, 1.0f, colour[0], colour[1],
                       colour[2], 1.0f, -1);
  return out;
}

bool SameMesh(const Mesh& a, const Mesh& b) {
  if (a.GetVertexCount() != b.GetVertexCount() || a.GetFaceCount() != b.GetFaceCount()) return false;
  for (std::int32_t i = 0; i < 3 * a.GetVertexCount(); ++i)
    if (a.GetVertices()[i] != b.GetVertices()[i]) return false;
  for (std::int32_t i = 0; i < 3 * a.GetFaceCount(); ++i)
    if (a.GetFaces()[i] != b.GetFaces()[i]) return false;
  return true;
}

std::vector<ViewPointChange> PointInserts(const std::vector<Point>& points, std::int32_t view, std::int32_t first) {
  std::vector<ViewPointChange> changes(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    changes[i].kind = 3;
    changes[i].viewId = view;
    changes[i].index = first + static_cast<std::int32_t>(i);
    changes[i].value = points[i];
  }
  return changes;
}

}  // namespace quarra::testing
