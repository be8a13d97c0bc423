#pragma once
// The meshing input of a refine: one oriented, coloured and weighted point set
// gathered from a catalog's views, cleaned of outliers and thinned on a voxel grid,
// which both surface reconstructions read. Three aligned arrays: element i of each
// belongs to point i, and every operation that drops, reorders or merges points does
// so in all three. One refine run owns the set; it takes no lock.
#include <cstdint>
#include <vector>

namespace quarra {

class PtCloud;

// What the meshing input gathers its points from: a catalog's views. The export
// clears the arrays, then appends per point x, y, z, nx, ny, nz in catalog
// coordinates, three colour bytes and the weight.
class PointArraySource {
 public:
  virtual ~PointArraySource() = default;
  virtual void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                                 std::vector<float>& weights) = 0;
};

struct MeshingPoints {
  std::vector<float> points;          // 6 per point: position, then normal
  std::vector<std::uint8_t> colors;   // 3 per point: red, green, blue
  std::vector<float> weights;         // 1 per point, above 0 as collected

  // Empties the set and gathers the views' points. Records whose position, normal or
  // weight is not finite, or whose weight is 0, are dropped (and counted in the log):
  // one such value would poison the cell means of the downsampling and stall the
  // reconstruction. Null views: nothing happens.
  void CollectFromViews(PointArraySource* views);

  // Drops the points the statistical outlier filter rejects; survivors keep their order.
  void RemoveOutliers();

  // Replaces all points of each cubic cell of edge `cellEdge` by their weighted mean
  // (normal renormalised, colour truncated, weights summed), in cell order. An empty
  // set, an edge below 1e-6 or a grid of more than 2^63 cells leaves the set unchanged.
  void VoxelDownsample(float cellEdge);

  // Minimum x, y, z then maximum x, y, z of the positions; unchanged without points.
  void GetBounds(float bounds[6]) const;

  std::int32_t Size() const { return static_cast<std::int32_t>(points.size() / 6); }

  // Inserts every point, in order, into the cloud (fourth colour byte 0, index -1).
  void ExportToCloud(PtCloud& cloud) const;
};

}  // namespace quarra
