// The implicit function at node centres and corners, and the iso-value.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/RowBlocks.h"

namespace quarra::poisson {
namespace {

// One-axis value of function o at a point of cell `cell`: k = 1 is the cell's centre, 0 and 2 the
// centres of its lower and upper halves. Functions more than one cell away, and arguments off the
// grid, give 0.
double CentreEntry(const std::vector<CentreValueTable>& t, int d, int cell, int k, int o) {
  const int r = 1 << d;
  if (d < 0 || d >= static_cast<int>(t.size()) || cell < 0 || cell >= r || o < 0 || o >= r || std::abs(cell - o) > 1) return 0;
  // Nine entries per offset class, three per cell distance. For cell 5 and k = 1, function 6 reads
  // slot 1 of its class and function 5 reads slot 4.
  return t[static_cast<std::size_t>(d)][static_cast<std::size_t>(9 * OffsetClass(o, r) + 3 * (cell - o + 1) + k)];
}

// Cells between the box and the middle half that holds the data for boundary type 0, on each side:
// at depth 4 that is 4 of 16 cells. The other types have no such border.
int Margin(int boundaryType, int depth) { return boundaryType == 0 && depth >= 2 ? 1 << (depth - 2) : 0; }

}  // namespace

// Sums the node's own depth from `solution` and a single parent-level block from `coarser`. One
// level is enough because the accumulated array already has the still coarser depths folded in.
// Absent neighbours contribute nothing, and a node with children is warned about but still
// evaluated.
double Octree::getCenterValue(NeighborCache& cache, OctNode* node, const std::vector<double>& solution,
                              const std::vector<double>& coarser, const std::vector<CentreValueTable>& centreValues,
                              const Stencil3& ownStencil, const Stencil3& parentStencil, bool useStencils) const {
  if (node->children) ConsoleErr("[WARNING] getCenterValue assumes leaf node\n");
  const int d = node->Depth();
  int o[3];
  for (int a = 0; a < 3; ++a) o[a] = node->Offset(a);
  double value = 0;
  const NeighborBox3* box = cache.GetNeighbors(node);
  for (int p = 0; p < 27 && box; ++p) {
    const OctNode* n = box->n[static_cast<std::size_t>(p)];
    if (!n) continue;
    double f = 1;
    // Stencil entries are stored by the same position p as the neighbour box, so they replace the
    // three table lookups directly. The caller may set this only where the functions are
    // unaffected by the boundary.
    if (useStencils) {
      f = ownStencil[static_cast<std::size_t>(p)];
    } else {
      for (int a = 0; a < 3; ++a) f *= CentreEntry(centreValues, d, o[a], 1, n->Offset(a));
    }
    value += solution[static_cast<std::size_t>(n->nodeNumber)] * f;
  }
  // The minimum depth has no coarser part to add.
  if (d > minDepth && node->parent) {
    const NeighborBox3* parentBox = cache.GetNeighbors(node->parent);
    for (int p = 0; p < 27 && parentBox; ++p) {
      const OctNode* n = parentBox->n[static_cast<std::size_t>(p)];
      if (!n) continue;
      double f = 1;
      if (useStencils) {
        f = parentStencil[static_cast<std::size_t>(p)];
      } else {
        // The node's centre lies in one half of the parent's cell. Offset 5 has parent cell 2 and
        // is its upper half, so k = 2, while offset 4 takes k = 0.
        for (int a = 0; a < 3; ++a) f *= CentreEntry(centreValues, d - 1, o[a] >> 1, (o[a] & 1) ? 2 : 0, n->Offset(a));
      }
      value += coarser[static_cast<std::size_t>(n->nodeNumber)] * f;
    }
  }
  return value;
}

// Element 0 is the value and elements 1 to 3 are the gradient. As with centres, the node's own
// depth comes from `solution` and everything coarser from one parent-level block of `coarser`.
std::array<double, 4> Octree::CornerValueAndGradient(NeighborCache& cache, OctNode* node, int corner,
                                                     const std::vector<double>& solution, const std::vector<double>& coarser,
                                                     const std::vector<CornerValueTable>& cornerValues,
                                                     const CornerStencils* stencils) const {
  // ComputeIsoValue lowers the iso-value by the same 0.5 for this boundary type, so the two shifts
  // must change together or the surface moves.
  std::array<double, 4> out{boundaryType_ == -1 ? -0.5 : 0.0, 0, 0, 0};
  const int d = node->Depth();
  int o[3], bit[3];
  for (int a = 0; a < 3; ++a) {
    o[a] = node->Offset(a);
    bit[a] = (corner >> a) & 1;
  }
  // Same depth: the 2x2x2 block on the corner's side.
  if (const NeighborBox3* box = cache.GetNeighbors(node)) {
    // Box index 1 is the node's own offset, so bit 0 takes indices 0 and 1, and bit 1 takes 1 and
    // 2. Corner 5 has bits 1, 0, 1 and reads x 1..2, y 0..1, z 1..2.
    for (int i = bit[0]; i < bit[0] + 2; ++i)
      for (int j = bit[1]; j < bit[1] + 2; ++j)
        for (int k = bit[2]; k < bit[2] + 2; ++k) {
          // The box runs with z fastest, whereas corner and child numbers keep x in their lowest
          // bit. The two orders must not be mixed.
          const int p = 9 * i + 3 * j + k;
          const OctNode* n = box->n[static_cast<std::size_t>(p)];
          if (!n) continue;
          const double c = solution[static_cast<std::size_t>(n->nodeNumber)];
          double v[3], dv[3];
          for (int a = 0; a < 3; ++a) {
            v[a] = LookupCornerValue(cornerValues, d, o[a], bit[a], n->Offset(a), false, false);
            dv[a] = LookupCornerValue(cornerValues, d, o[a], bit[a], n->Offset(a), true, false);
          }
          // The value at the node's own depth comes from the table even when stencils are given;
          // only its gradient switches to them.
          out[0] += c * v[0] * v[1] * v[2];
          if (stencils && stencils->gradients) {
            const auto& g = (*stencils->gradients)[static_cast<std::size_t>(corner)][static_cast<std::size_t>(p)];
            for (int a = 0; a < 3; ++a) out[static_cast<std::size_t>(a) + 1] += c * g[static_cast<std::size_t>(a)];
          } else {
            out[1] += c * dv[0] * v[1] * v[2];
            out[2] += c * v[0] * dv[1] * v[2];
            out[3] += c * v[0] * v[1] * dv[2];
          }
        }
  }
  if (d > minDepth && node->parent) {
    const int child = node->ChildIndex();
    const NeighborBox3* box = cache.GetNeighbors(node->parent);
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      // Inside the parent's cell on this axis all three parent-level functions reach the
      // corner; on the parent's face only the two on its side.
      if (bit[a] != ((child >> a) & 1)) {
        // Example: the low child's high corner lies on the parent's mid-plane and takes indices 0
        // to 2.
        lo[a] = 0;
        hi[a] = 3;
      } else {
        // Example: the high child's high corner lies on the parent's high face and takes indices 1
        // and 2.
        lo[a] = bit[a];
        hi[a] = bit[a] + 2;
      }
    }
    for (int i = lo[0]; i < hi[0] && box; ++i)
      for (int j = lo[1]; j < hi[1]; ++j)
        for (int k = lo[2]; k < hi[2]; ++k) {
          const int p = 9 * i + 3 * j + k;
          const OctNode* n = box->n[static_cast<std::size_t>(p)];
          if (!n) continue;
          const double c = coarser[static_cast<std::size_t>(n->nodeNumber)];
          // Both parent stencils must be present; with either one null, value and gradient both
          // fall back to the tables.
          if (stencils && stencils->parentValues && stencils->parentGradients) {
            out[0] += c * (*stencils->parentValues)[static_cast<std::size_t>(corner)][static_cast<std::size_t>(child)][static_cast<std::size_t>(p)];
            const auto& g = (*stencils->parentGradients)[static_cast<std::size_t>(corner)][static_cast<std::size_t>(child)][static_cast<std::size_t>(p)];
            for (int a = 0; a < 3; ++a) out[static_cast<std::size_t>(a) + 1] += c * g[static_cast<std::size_t>(a)];
            continue;
          }
          double v[3], dv[3];
          for (int a = 0; a < 3; ++a) {
            // The final `true` pairs the corner of this node, at depth d, with a function one
            // depth coarser. That is why d and o stay the fine node's while the last offset is the
            // parent neighbour's.
            v[a] = LookupCornerValue(cornerValues, d, o[a], bit[a], n->Offset(a), false, true);
            dv[a] = LookupCornerValue(cornerValues, d, o[a], bit[a], n->Offset(a), true, true);
          }
          out[0] += c * v[0] * v[1] * v[2];
          out[1] += c * dv[0] * v[1] * v[2];
          out[2] += c * v[0] * dv[1] * v[2];
          out[3] += c * v[0] * v[1] * dv[2];
        }
  }
  return out;
}

// Computes the gradient as well and drops it, so both entry points agree on the value exactly.
double Octree::CornerValue(NeighborCache& cache, OctNode* node, int corner, const std::vector<double>& solution,
                           const std::vector<double>& coarser, const std::vector<CornerValueTable>& cornerValues,
                           const CornerStencils* stencils) const {
  return CornerValueAndGradient(cache, node, corner, solution, coarser, cornerValues, stencils)[0];
}

std::vector<double> Octree::AccumulatedCoarserSolution(const std::vector<double>& solution) const {
  const SortedNodeTable& t = sNodes;
  const int D = MaxDepth(tree);
  // Nodes of the deepest depth and those above the minimum depth keep 0: no finer node reads the
  // former as a parent, and the latter take no part in the solution.
  std::vector<double> accumulated(solution.size(), 0.0);
  const int from = t.DepthBegin(std::min(minDepth, D)), to = t.DepthBegin(D);
  ForRows(to - from, std::max(threads, 1), kVectorRowsPerBlock, [&](std::int64_t b, std::int64_t e) {
    for (std::int64_t i = from + b; i < from + e; ++i) accumulated[static_cast<std::size_t>(i)] = solution[static_cast<std::size_t>(i)];
  });
  // Ascending order matters: depth d - 1 must already contain its own coarser part before it is
  // passed on to d.
  for (int d = minDepth + 1; d <= D - 1; ++d)
    ProlongToFiner(d, accumulated.data() + t.DepthBegin(d - 1), accumulated.data() + t.DepthBegin(d));
  return accumulated;
}

// Averages the implicit function over node centres, weighted by the splatted normals' lengths. It
// needs the sorted node list with node numbers equal to list positions, since centres are written
// by position and read by number. On failure isoValue is left as it was.
bool Octree::ComputeIsoValue(const std::vector<double>& solution, const std::vector<double>& centreWeights,
                             double& isoValue) const {
  const SortedNodeTable& t = sNodes;
  const int D = MaxDepth(tree);
  std::vector<CentreValueTable> centreValues;
  fData.FillCentreValueTable(centreValues, 0, 0);
  std::vector<Stencil3> own(static_cast<std::size_t>(D + 1), Stencil3{});
  std::vector<std::array<Stencil3, 8>> parent(static_cast<std::size_t>(D + 1), std::array<Stencil3, 8>{});
  for (int d = minDepth; d <= D; ++d) {
    CenterValueStencil(d, centreValues, own[static_cast<std::size_t>(d)]);
    CenterValueChildStencils(d, centreValues, parent[static_cast<std::size_t>(d)]);
  }
  const int team = std::max(threads, 1);
  const std::vector<double> accumulated = AccumulatedCoarserSolution(solution);

  std::vector<double> centre(solution.size(), 0.0);
  double weighted = 0, weights = 0;
  // Finest depth first, because a node with children takes its value from theirs. Within a depth
  // the blocks write separate slots and read only the finished depth below.
  for (int d = D; d >= minDepth; --d) {
    const int m = Margin(boundaryType_, d);
    const int first = t.DepthBegin(d), count = t.DepthEnd(d) - first;
    const int blocks = RowBlockCount(count, team, kMatrixRowsPerBlock, 4 * team);
    // Lookups work through the cache's own state, so each block gets one to itself.
    std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(d));
    // Per-block sums added in block order: the same iso-value on every run.
    std::vector<std::array<double, 2>> partial(static_cast<std::size_t>(blocks), {0.0, 0.0});
    ForRowBlocks(count, blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
    double& weighted = partial[static_cast<std::size_t>(block)][0];
    double& weights = partial[static_cast<std::size_t>(block)][1];
    for (int i = first + static_cast<int>(from); i < first + static_cast<int>(to); ++i) {
      OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      double value = 0;
      if (n->children) {
        for (int c = 0; c < 8; ++c) value += centre[static_cast<std::size_t>(n->children[c].nodeNumber)];
        // The mean of the eight child centres stands in for evaluating an inner node, which
        // getCenterValue is not meant for.
        value *= 0.125;
      } else {
        bool interior = true;
        // Two cells of clearance keep both the node's and its parent's neighbours off the border.
        // At depth 4 offsets 2 to 13 qualify, or 6 to 9 with boundary type 0; at depth 2 none do,
        // and those nodes use the tables.
        for (int a = 0; a < 3; ++a) interior = interior && n->Offset(a) >= m + 2 && n->Offset(a) < (1 << d) - m - 2;
        value = getCenterValue(caches[static_cast<std::size_t>(block)], n, solution, accumulated, centreValues,
                               own[static_cast<std::size_t>(d)], parent[static_cast<std::size_t>(d)][static_cast<std::size_t>(n->ChildIndex())],
                               interior);
      }
      centre[static_cast<std::size_t>(i)] = value;
      const double w = centreWeights[static_cast<std::size_t>(i)];
      if (w != 0) {
        weighted += w * value;
        weights += w;
      }
    }
    });
    double depthWeighted = 0, depthWeights = 0;
    for (const auto& p : partial) {
      depthWeighted += p[0];
      depthWeights += p[1];
    }
    weighted += depthWeighted;
    weights += depthWeights;
  }
  // Every centre weight 0 leaves nothing to average: no iso-value.
  if (weights == 0) return false;
  // Centre values carry no boundary shift, unlike corner values, so it is applied here: an average
  // of 0.75 becomes 0.25 for type -1.
  const double iso = weighted / weights - (boundaryType_ == -1 ? 0.5 : 0.0);
  // A NaN weight or value gets past the zero test above and is stopped here.
  if (!std::isfinite(iso)) return false;
  isoValue = iso;
  return true;
}

}  // namespace quarra::poisson
