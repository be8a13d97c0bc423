// Restriction and prolongation of per-node values between neighbouring depths, with
// the two-scale weights of the quadratic B-spline and the boundary weight at the box.
#include <omp.h>

#include <algorithm>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/RowBlocks.h"

namespace quarra::poisson {
namespace {

// Visits, for every node of depth d (in parallel), its up-to-8 parent-level neighbours
// with their weights: visit(node index within depth, neighbour index within depth - 1, weight).
template <typename Visit>
void ForEachParentNeighbour(const Octree& octree, int depth, Visit visit) {
  const SortedNodeTable& t = octree.sNodes;
  if (depth < 1 || depth >= t.depthLevels) return;
  const int begin = t.DepthBegin(depth), end = t.DepthEnd(depth), parentBegin = t.DepthBegin(depth - 1);
  const int threads = std::max(octree.threads, 1);
  const int blocks = RowBlockCount(end - begin, threads, kMatrixRowsPerBlock, 4 * threads);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(depth - 1));
  ForRowBlocks(end - begin, blocks, threads, [&](int block, std::int64_t from, std::int64_t to) {
  NeighborCache& cache = caches[static_cast<std::size_t>(block)];
  for (int i = begin + static_cast<int>(from); i < begin + static_cast<int>(to); ++i) {
    OctNode* node = t.nodes[static_cast<std::size_t>(i)];
    const NeighborBox3* box = cache.GetNeighbors(node->parent);
    if (!box) continue;
    int start[3];
    double w[3][2];
    for (int a = 0; a < 3; ++a) octree.TransferWeights(node->Offset(a), depth, start[a], w[a]);
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z) {
          const OctNode* q = box->at(start[0] + x, start[1] + y, start[2] + z);
          const double weight = w[0][x] * w[1][y] * w[2][z];
          if (!q || weight == 0) continue;
          visit(i - begin, q->nodeNumber - parentBegin, weight);
        }
  }
  });
}

}  // namespace

void Octree::TransferWeights(int offset, int depth, int& start, double weights[2]) const {
  const double corner = boundaryType_ == -1 ? 0.5 : (boundaryType_ == 1 ? 1.0 : 0.75);
  const int last = (1 << depth) - 1;
  if (offset == 0) {
    start = 1;
    weights[0] = corner;
    weights[1] = 0;
  } else if (offset == last) {
    start = 0;
    weights[0] = 0;
    weights[1] = corner;
  } else if (offset & 1) {
    start = 1;
    weights[0] = 0.75;
    weights[1] = 0.25;
  } else {
    start = 0;
    weights[0] = 0.25;
    weights[1] = 0.75;
  }
}

void Octree::RestrictToCoarser(int depth, const double* fine, double* coarse) const {
  if (depth <= 0) return;
  ForEachParentNeighbour(*this, depth, [&](int node, int neighbour, double w) {
#pragma omp atomic
    coarse[neighbour] += fine[node] * w;
  });
}

void Octree::ProlongToFiner(int depth, const double* coarse, double* fine) const {
  if (depth <= minDepth) return;
  // Each fine node is visited by one thread only.
  ForEachParentNeighbour(*this, depth, [&](int node, int neighbour, double w) { fine[node] += coarse[neighbour] * w; });
}

void Octree::ProlongToFiner(int depth, const std::array<double, 3>* coarse, std::array<double, 3>* fine) const {
  if (depth <= minDepth) return;
  ForEachParentNeighbour(*this, depth, [&](int node, int neighbour, double w) {
    for (std::size_t a = 0; a < 3; ++a) fine[node][a] += coarse[neighbour][a] * w;
  });
}

}  // namespace quarra::poisson
