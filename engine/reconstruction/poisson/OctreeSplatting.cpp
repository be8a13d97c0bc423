// Density and normal splatting: every sample spreads its weight into the density
// field along its path and its normal into the normal field at a depth chosen from the
// local density, so sparse regions get coarse, smooth normals and dense ones fine ones.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/Octree.h"

namespace quarra::poisson {
namespace {

// Low-side density weights are raised by 32/19; the high weight keeps the unscaled low.
constexpr double kDensityLowScale = 32.0 / 19.0;

template <typename Table>
void GrowTo(Table& table, std::int32_t count, typename Table::value_type fill) {
  // Grows but never shrinks, so existing entries keep their values and new nodes start at fill.
  if (count > 0 && table.size() < static_cast<std::size_t>(count)) table.resize(static_cast<std::size_t>(count), fill);
}

double WeightedDensity(const std::vector<double>& density, const NeighborBox3& box, const double w[3][3]) {
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const OctNode* n = box.at(i, j, k);
        // Nodes created since the density was last grown have no entry yet and count as 0.
        if (!n || n->nodeNumber < 0 || static_cast<std::size_t>(n->nodeNumber) >= density.size()) continue;
        sum += w[0][i] * w[1][j] * w[2][k] * density[static_cast<std::size_t>(n->nodeNumber)];
      }
  return sum;
}

}  // namespace

void Octree::SplatWeights(const OctNode& node, const double position[3], double weights[3][3]) {
  double centre[3], width = 0;
  node.CentreAndWidth(centre, width);
  for (int a = 0; a < 3; ++a) {
    // t is the signed distance from position to centre in node widths, within -0.5 to 0.5 inside
    // the node. The weights are those of a quadratic B-spline for the low neighbour, the node and
    // the high neighbour. A position a quarter width below the centre gives t = 0.25 and weights
    // 0.28125, 0.6875 and 0.03125; the last is the remainder, so they sum to 1.
    const double t = (centre[a] - position[a]) / width;
    const double u = t - 1;
    weights[a][0] = 1.125 + 1.5 * u + 0.5 * u * u;
    weights[a][1] = 0.75 - t * t;
    weights[a][2] = 1 - weights[a][1] - weights[a][0];
  }
}

bool Octree::SplatDensity(std::vector<double>& density, OctNode* node, const double position[3], NeighborCache& cache,
                          double weight) {
  NeighborBox3* box = cache.GetOrCreateNeighbors(node);
  if (!box) return false;
  // Has to follow GetOrCreateNeighbors, which may have added nodes with numbers beyond the table's
  // end.
  GrowTo(density, NodeCounter(), 0.0);
  double w[3][3];
  SplatWeights(*node, position, w);
  for (int a = 0; a < 3; ++a) w[a][0] *= kDensityLowScale;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        if (OctNode* n = box->at(i, j, k))
          density[static_cast<std::size_t>(n->nodeNumber)] += weight * w[0][i] * w[1][j] * w[2][k];
  return true;
}

double Octree::InverseDensityAt(const std::vector<double>& density, OctNode* node, const double position[3],
                                NeighborCache& cache, bool create) {
  NeighborBox3* box = create ? cache.GetOrCreateNeighbors(node) : cache.GetNeighbors(node);
  // Infinity inverts to a density of 0 in EstimateSampleDepth, the same as a zero sum here.
  if (!box) return std::numeric_limits<double>::infinity();
  double w[3][3];
  SplatWeights(*node, position, w);
  return 1.0 / WeightedDensity(density, *box, w);
}

double Octree::EstimateSampleDepth(const std::vector<double>& density, OctNode* node, const double position[3],
                                   NeighborCache& cache, double samplesPerNodeTarget, double& depth, double& weight,
                                   bool create) {
  double d = 1.0 / InverseDensityAt(density, node, position, cache, create);
  // On a surface a node holds about four times fewer samples per level down, hence base 4: density
  // 8 against a target of 2 at depth 6 gives depth 7.
  if (samplesPerNodeTarget <= d) {
    depth = node->Depth() + std::log(d / samplesPerNodeTarget) / std::log(4.0);
  } else {
    // Climbs until the target is met, then interpolates with the growth last seen. Target 2,
    // density 1 at depth 5 and density 4 at depth 4 give 4 + log 2 / log 4 = 4.5.
    double old = d;
    while (d < samplesPerNodeTarget && node->parent) {
      node = node->parent;
      old = d;
      NeighborBox3* box = create ? cache.GetOrCreateNeighbors(node) : cache.GetNeighbors(node);
      double w[3][3];
      SplatWeights(*node, position, w);
      d = box ? WeightedDensity(density, *box, w) : 0.0;
    }
    const double step = std::log(d / old);
    // At the root below the target density no coarser level exists and the ratio is
    // 1: the sample then stays at the node's own depth.
    if (step == 0 || !std::isfinite(step))
      depth = node->Depth();
    else
      depth = node->Depth() + std::log(d / samplesPerNodeTarget) / step;
  }
  // This is 1/512 at depth 4.5. SplatOrientedPoint clamps the depth later, so the weight follows
  // the unclamped value.
  weight = std::pow(4.0, -depth);
  return weight;
}

bool Octree::SplatNormalAtNode(OctNode* node, const double position[3], const double scaledNormal[3],
                               NormalField& normalField, NeighborCache& cache) {
  NeighborBox3* box = cache.GetOrCreateNeighbors(node);
  if (!box) return false;
  GrowTo(normalField.index, NodeCounter(), -1);
  double w[3][3];
  SplatWeights(*node, position, w);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        OctNode* n = box->at(i, j, k);
        if (!n) continue;
        const double v = w[0][i] * w[1][j] * w[2][k];
        std::int32_t& slot = normalField.index[static_cast<std::size_t>(n->nodeNumber)];
        if (slot < 0) {
          slot = static_cast<std::int32_t>(normalField.normals.size());
          normalField.normals.push_back({0, 0, 0});
        }
        // Taken after push_back, which can move the normals; index does not grow in this loop, so
        // slot stays valid.
        auto& normal = normalField.normals[static_cast<std::size_t>(slot)];
        for (int a = 0; a < 3; ++a) normal[static_cast<std::size_t>(a)] += v * scaledNormal[a];
      }
  return true;
}

// Returns the sample's weight, -1 when the tree does not reach splatDepthTarget at the position,
// or -2 when nodes cannot be created. The weight is a power of 4, so a negative result means
// failure.
double Octree::SplatOrientedPoint(std::vector<double>& density, const double position[3], const double normal[3],
                                  NormalField& normalField, NeighborCache& cache, int splatDepthTarget,
                                  double samplesPerNodeTarget, int minDepthClamp, int maxDepthClamp) {
  OctNode* node = &tree;
  double centre[3] = {0.5, 0.5, 0.5}, width = 1.0;
  while (node->Depth() < splatDepthTarget) {
    if (!node->children) {
      ConsoleErr("Octree::SplatOrientedPoint error\n");
      return -1;
    }
    int c = 0;
    for (int a = 0; a < 3; ++a) {
      // A position exactly on the centre goes to the low child. Bits 0, 1 and 2 of c stand for the
      // three axes, and the centre moves by a quarter of the old width before the width is halved.
      const bool high = position[a] > centre[a];
      c |= static_cast<int>(high) << a;
      centre[a] += (high ? 0.25 : -0.25) * width;
    }
    width /= 2;
    node = &node->children[c];
  }
  double depth = 0, weight = 0;
  EstimateSampleDepth(density, node, position, cache, samplesPerNodeTarget, depth, weight, true);
  depth = std::clamp(depth, static_cast<double>(minDepthClamp), static_cast<double>(maxDepthClamp));
  int topDepth = static_cast<int>(std::ceil(depth));
  // The sample is split between two depths: 6.3 gives topDepth 7 with share 0.3, and the parent at
  // depth 6 gets 0.7. A whole or clamped depth gives share 1.
  double dx = 1.0 - (topDepth - depth);
  if (topDepth <= minDepthClamp) {
    topDepth = minDepthClamp;
    dx = 1;
  } else if (topDepth > maxDepthClamp) {
    topDepth = maxDepthClamp;
    dx = 1;
  }
  while (node->Depth() > topDepth) node = node->parent;
  while (node->Depth() < topDepth) {
    if (!node->children && !node->initChildren()) return -2;
    double m[3], w = 0;
    node->CentreAndWidth(m, w);
    int c = 0;
    for (int a = 0; a < 3; ++a) c |= static_cast<int>(position[a] > m[a]) << a;
    node = &node->children[c];
  }
  auto splatAt = [&](OctNode* at, double fraction) {
    const double w = 1.0 / static_cast<double>(1 << at->Depth());
    // Dividing by the node's volume turns the weight into a density; at depth 3 the factor is 512.
    const double scale = weight / (w * w * w) * fraction;
    const double n[3] = {normal[0] * scale, normal[1] * scale, normal[2] * scale};
    return SplatNormalAtNode(at, position, n, normalField, cache);
  };
  if (!splatAt(node, dx)) return -2;
  if (std::fabs(1.0 - dx) > 1e-6 && !splatAt(node->parent, 1.0 - dx)) return -2;
  return weight;
}

}  // namespace quarra::poisson
