// The sample tree: the reconstruction cube, the density and normal splats of every
// sample, the screening samples, pruning and renumbering.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/spline/Inverse4x4.h"

namespace quarra::poisson {
namespace {

struct Transform {
  double m[16];
  double normal[9];  // inverse transpose of the upper-left 3x3 block
  // Normals need the inverse transpose to stay perpendicular to the surface when axes scale
  // differently: stretching x by 2 halves a normal's x component. Lengths change too, which
  // matters where they serve as confidence.
  explicit Transform(const std::array<double, 16>& t) {
    std::copy(t.begin(), t.end(), m);
    double inv[16];
    Inverse4x4(m, inv);
    // For the affine transforms used here, the upper-left block of the inverse is the
    // inverse of the upper-left block.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) normal[3 * r + c] = inv[4 * c + r];
  }
  void Point(const double p[3], double out[3]) const {
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
  }
  void Normal(const double n[3], double out[3]) const {
    for (int r = 0; r < 3; ++r) out[r] = normal[3 * r] * n[0] + normal[3 * r + 1] * n[1] + normal[3 * r + 2] * n[2];
  }
};

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The child of a node that contains the position.
int ChildTowards(const OctNode& node, const double p[3]) {
  double m[3], w = 0;
  node.CentreAndWidth(m, w);
  // Bit 0 is x, bit 1 y and bit 2 z, and a position on a mid-plane goes to the lower child. In the
  // root, (0.7, 0.5, 0.6) gives 1 + 0 + 4 = 5.
  return static_cast<int>(p[0] > m[0]) | (static_cast<int>(p[1] > m[1]) << 1) | (static_cast<int>(p[2] > m[2]) << 2);
}

// map[i] is the old number of the node now at position i. Nodes without an old number, or with one
// past the table's end, get `missing`: map {0, 5, 2} on a table of 4 yields entry 0, missing,
// entry 2.
template <typename T>
void Reindex(std::vector<T>& table, const std::vector<std::int32_t>& map, T missing) {
  std::vector<T> moved(map.size(), missing);
  for (std::size_t i = 0; i < map.size(); ++i)
    if (map[i] >= 0 && static_cast<std::size_t>(map[i]) < table.size()) moved[i] = table[static_cast<std::size_t>(map[i])];
  table.swap(moved);
}

}  // namespace

// Reads the stream three times: for the bounding box, for density, and for normals and screening
// samples. Then it normalises, weighs and prunes. Until the last stage tables are indexed by
// creation number; there the tree is renumbered and the four tables are moved along. A requested
// stop skips a stage rather than failing it, so stopping before pass 3 returns 0 just as empty
// input does.
int Octree::BuildSampleTree(PointStream& stream, const SampleTreeParameters& parameters, SamplePoints& samplePoints,
                            NormalField& normalField, std::vector<double>& densityWeights,
                            std::vector<double>& centreWeights) {
  // Set-up.
  SetBoundaryType(parameters.boundaryType);
  const int b = BoundaryType();
  int maxD = parameters.maxDepth;
  int splat = std::max(parameters.splatDepth, 0);
  int minD = parameters.minDepth;
  int full = parameters.fullDepth;
  // For this type the cube is doubled below, so depths go one deeper to keep the cell size: extent
  // S at depth 8 has cells of S/256, and 2S at depth 9 has the same. Depth 2 is the first whose
  // cell borders mark out the middle half.
  if (b == 0) {
    ++maxD;
    if (splat > 0) ++splat;
    minD = std::max(minD + 1, 2);
    ++full;
  }
  maxDepth = maxD;
  splatDepth = splat;
  samplesPerNode = parameters.samplesPerNode;
  constrainValues = parameters.screeningWeight > 0;
  // Limited first, so that the clamp on the next line gets a lower bound no greater than its upper
  // one.
  minDepth = std::min(minD, maxD);
  fullDepth = std::clamp(full, minDepth, maxD);
  // The B-spline data and the cursor reach the deepest target depth, also when the ROI
  // depth is the shallower one (fewer than two halvings).
  const int basisDepth = std::max(parameters.roiDepth, maxD);
  fData.SetUpBasis(basisDepth, b);
  NeighborCache cache(basisDepth);
  if (fullDepth > 0) {
    if (!tree.children && !tree.initChildren()) return -1;
    for (int c = 0; c < 8; ++c)
      if (!SplitToDepth(tree.children[c], fullDepth - 1)) return -1;
  }
  const Transform transform(parameters.transform);
  const double lo = b == 0 ? 0.25 : 0.0, hi = b == 0 ? 0.75 : 1.0;
  // Reads `scale` and `center` at call time and expects `center` to hold the cube's low corner,
  // which is true only after the shift before pass 2. A NaN coordinate fails the comparisons and
  // counts as outside.
  auto toUnit = [&](const double p[3], double out[3]) {
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      out[a] = (p[a] - center[static_cast<std::size_t>(a)]) / scale;
      inside = inside && out[a] >= lo && out[a] <= hi;
    }
    return inside;
  };

  // Pass 1: the box of the transformed positions.
  double raw[3], rawNormal[3], p[3], n[3], q[3];
  if (!StopRequested()) {
    double boxMin[3], boxMax[3];
    for (int a = 0; a < 3; ++a) {
      boxMin[a] = std::numeric_limits<double>::infinity();
      boxMax[a] = -std::numeric_limits<double>::infinity();
    }
    // There is no rewind before this pass, so the stream must arrive at its start.
    while (stream.NextPoint(raw, rawNormal)) {
      transform.Point(raw, p);
      for (int a = 0; a < 3; ++a) {
        boxMin[a] = std::min(boxMin[a], p[a]);
        boxMax[a] = std::max(boxMax[a], p[a]);
      }
    }
    // If all points coincide the scale stays 0, unit positions become NaN, and pass 3 counts
    // nothing.
    scale = 0;
    for (int a = 0; a < 3; ++a) {
      scale = std::max(scale, boxMax[a] - boxMin[a]);
      center[static_cast<std::size_t>(a)] = (boxMin[a] + boxMax[a]) / 2;
    }
    if (b == 0) scale *= 2;
  }

  // The cube and pass 2, density.
  if (!StopRequested()) {
    scale *= parameters.scaleFactor;
    // From here on `center` is the cube's low corner, not its middle. With extent 10 and factor
    // 1.1 the edge is 11, or 22 for boundary type 0.
    for (double& c : center) c -= scale / 2;
    if (splat > 0) {
      stream.Rewind();
      while (stream.NextPoint(raw, rawNormal)) {
        transform.Point(raw, p);
        if (!toUnit(p, q)) continue;
        transform.Normal(rawNormal, n);
        const double weight = parameters.useConfidence ? Length(n) : 1.0;
        OctNode* node = &tree;
        // The weight is splatted at every depth on the path, root to splat depth, so density can
        // be read at any of them. The break comes before the split so that no children are made
        // below the splat depth.
        for (int d = 0; d <= splat; ++d) {
          if (!SplatDensity(densityWeights, node, q, cache, weight)) return -1;
          if (d == splat) break;
          if (!node->children && !node->initChildren()) return -1;
          node = &node->children[ChildTowards(*node, q)];
        }
      }
      // Covers nodes created after the table last grew, so pass 3 finds an entry for each existing
      // node.
      if (NodeCounter() > 0 && densityWeights.size() < static_cast<std::size_t>(NodeCounter()))
        densityWeights.resize(static_cast<std::size_t>(NodeCounter()), 0.0);
    }
  }

  // Pass 3, samples.
  int count = 0;
  double weightSum = 0;
  if (!StopRequested()) {
    stream.Rewind();
    while (stream.NextPoint(raw, rawNormal)) {
      transform.Point(raw, p);
      transform.Normal(rawNormal, n);
      // The splatted field points against the input normals; lengths are unaffected.
      for (double& v : n) v = -v;
      if (!toUnit(p, q)) continue;
      const double length = Length(n);
      // Written as a negated comparison so NaN fails it as well. It also keeps the division below
      // away from zero.
      if (std::isnan(length) || !(length > 1e-6)) continue;
      // Only the vector is normalised; `length` keeps the original value for the screening weight
      // further down.
      if (!parameters.useConfidence)
        for (double& v : n) v /= length;
      // The region is tested with the untransformed position, in the stream's own coordinates.
      const int target = stream.IsInRegion(raw) ? parameters.roiDepth : maxD;

      double w = 1.0;
      if (samplesPerNode > 0 && splat != 0) {
        w = SplatOrientedPoint(densityWeights, q, n, normalField, cache, splat, samplesPerNode, minDepth, target);
        // Must be tested before the general negative case, or an allocation failure would pass for
        // a skipped sample.
        if (w == -2) return -1;
        if (w < 0) continue;  // no path to the splat depth: the sample is not counted
      } else {
        OctNode* node = &tree;
        // Without a samples-per-node target the normal goes to one fixed depth. It is scaled by
        // the inverse density at the splat depth, or left unscaled when that depth is 0.
        if (splat != 0) {
          while (node->Depth() < splat && node->children) node = &node->children[ChildTowards(*node, q)];
          w = InverseDensityAt(densityWeights, node, q, cache, true);
          for (double& v : n) v *= w;
        }
        while (node->Depth() < target) {
          if (!node->children && !node->initChildren()) return -1;
          node = &node->children[ChildTowards(*node, q)];
        }
        if (!SplatNormalAtNode(node, q, n, normalField, cache)) return -1;
      }
      weightSum += w;

      if (constrainValues) {
        const double sw = parameters.useNormalWeight ? length : 1.0;
        // The sample is added to every node from the root to the current leaf, giving each depth
        // its own screening point. Positions are summed times weight here and divided by the total
        // weight after the pass.
        for (OctNode* node = &tree;; node = &node->children[ChildTowards(*node, q)]) {
          // Splatting may just have created nodes, so the table grows before `slot` refers into
          // it. The later push_back touches only `points` and leaves that reference valid.
          if (NodeCounter() > 0 && samplePoints.index.size() < static_cast<std::size_t>(NodeCounter()))
            samplePoints.index.resize(static_cast<std::size_t>(NodeCounter()), -1);
          std::int32_t& slot = samplePoints.index[static_cast<std::size_t>(node->nodeNumber)];
          if (slot < 0) {
            slot = static_cast<std::int32_t>(samplePoints.points.size());
            samplePoints.points.push_back({{q[0] * sw, q[1] * sw, q[2] * sw}, 0.0, sw});
          } else {
            SamplePoint& s = samplePoints.points[static_cast<std::size_t>(slot)];
            for (int a = 0; a < 3; ++a) s.position[static_cast<std::size_t>(a)] += q[a] * sw;
            s.weight += sw;
          }
          if (!node->children) break;
        }
      }
      ++count;
    }
    // No sample passed the checks: an empty reconstruction, nothing to normalise by.
    if (count == 0) return 0;
    // Scales the setting by the mean sample weight: 100 samples with weights summing to 50 turn
    // 1.0 into 0.5, or into 2.0 for boundary type 0.
    screeningWeight = parameters.screeningWeight * (weightSum * (b == 0 ? 4.0 : 1.0)) / count;
  }

  // Screening normalisation and boundary normals.
  if (!StopRequested()) {
    const int a = parameters.adaptiveExponent;
    const int bb = b == 0 ? 1 : 0;
    for (OctNode* node = NextNode(&tree, nullptr); node; node = NextNode(&tree, node)) {
      const auto number = static_cast<std::size_t>(node->nodeNumber);
      if (constrainValues && number < samplePoints.index.size() && samplePoints.index[number] >= 0) {
        SamplePoint& s = samplePoints.points[static_cast<std::size_t>(samplePoints.index[number])];
        for (double& v : s.position) v /= s.weight;
        // At the maximum depth the exponent is maxD - bb whatever a is; a larger a makes it fall
        // faster towards the root. With maxD 8 and bb 0, depth 6 gets 2^6 for a = 1 and 2^4 for a
        // = 2.
        const int e = a * (node->Depth() - bb) - (maxD - bb) * (a - 1);
        s.weight = s.weight * std::ldexp(1.0, e) * screeningWeight;
      }
      if (b == 1 && number < normalField.index.size() && normalField.index[number] >= 0) {
        auto& normal = normalField.normals[static_cast<std::size_t>(normalField.index[number])];
        const int last = (1 << node->Depth()) - 1;
        for (int axis = 0; axis < 3; ++axis) {
          const int o = node->Offset(axis);
          // Nodes touching the box lose the component across that face, in keeping with the zero
          // normal derivative there. The root touches both sides on each axis and loses all three.
          if (o == 0 || o == last) normal[static_cast<std::size_t>(axis)] = 0;
        }
      }
    }
  }

  // Centre weights.
  if (!StopRequested()) {
    // Sized by the larger of the two because creation numbers index these tables until the
    // renumbering below.
    const auto nodes = static_cast<std::size_t>(std::max<std::int64_t>(CountNodes(tree), NodeCounter()));
    centreWeights.resize(nodes, 0.0);
    densityWeights.resize(nodes, 0.0);
    for (OctNode* node = NextNode(&tree, nullptr); node; node = NextNode(&tree, node)) {
      const auto number = static_cast<std::size_t>(node->nodeNumber);
      double length = 0;
      if (number < normalField.index.size() && normalField.index[number] >= 0) {
        const auto& v = normalField.normals[static_cast<std::size_t>(normalField.index[number])];
        length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      }
      // ComputeIsoValue averages with these lengths, so nodes without a splatted normal drop out
      // of the iso-value.
      centreWeights[number] = length;
    }
  }

  // Pruning and renumbering.
  if (!StopRequested()) {
    std::vector<std::int32_t> map;
    if (parameters.complete) {
      const int deepest = MaxDepth(tree);
      for (OctNode* node = NextNode(&tree, nullptr); node; node = NextNode(&tree, node))
        if (!node->children && !SplitToDepth(*node, deepest - node->Depth())) return -1;
      BuildNodeTable(sNodes, tree, &map);
    } else {
      for (OctNode* node = &tree; node;) {
        // Only the children's subtrees are searched: a normal on the node itself is no reason to
        // keep them. Siblings stay or go as a group of eight, and nothing above the full depth is
        // cut.
        if (node->Depth() >= fullDepth && node->children) {
          bool any = false;
          for (int c = 0; c < 8 && !any; ++c) any = HasNormalsBelow(node->children[c], normalField);
          if (!any) {
            // When the node allocator is in use the block is only unlinked, not deleted here.
            if (!useNodeAllocator.load(std::memory_order_relaxed)) delete[] node->children;
            node->children = nullptr;
            // The subtree is gone, so the walk steps over it instead of descending.
            node = NextBranch(&tree, node);
            continue;
          }
        }
        node = NextNode(&tree, node);
      }
      // Comes after pruning, so neighbours that the remaining nodes need are put back, and before
      // the moves below, which depend on the map it fills.
      if (!RefineNeighborhoods(map)) return -1;
    }
    // Only the index tables move. The points and normals stay in place, and those of pruned nodes
    // are merely no longer referenced.
    Reindex(samplePoints.index, map, -1);
    Reindex(normalField.index, map, -1);
    Reindex(densityWeights, map, 0.0);
    Reindex(centreWeights, map, 0.0);
  }
  return count;
}

}  // namespace quarra::poisson
