#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;

constexpr double kCentre[3] = {0.5, 0.5, 0.5};

TEST(Splatting, WeightsAtTheCentreAndOnBothFaces) {
  FreshAllocator fresh;
  Octree octree;
  ASSERT_TRUE(SplitToDepth(octree.tree, 2));
  const OctNode& node = octree.tree.children[7].children[0];  // depth 2, offsets (2,2,2), centre 0.625
  double w[3][3];
  const double centre[3] = {0.625, 0.625, 0.625};
  Octree::SplatWeights(node, centre, w);
  EXPECT_DOUBLE_EQ(w[0][0], 0.125);
  EXPECT_DOUBLE_EQ(w[0][1], 0.75);
  EXPECT_DOUBLE_EQ(w[0][2], 0.125);
  const double lowFace[3] = {0.5, 0.5, 0.5}, highFace[3] = {0.75, 0.75, 0.75};
  Octree::SplatWeights(node, lowFace, w);
  EXPECT_DOUBLE_EQ(w[1][0], 0.5);
  EXPECT_DOUBLE_EQ(w[1][1], 0.5);
  EXPECT_DOUBLE_EQ(w[1][2], 0.0);
  Octree::SplatWeights(node, highFace, w);
  EXPECT_DOUBLE_EQ(w[2][0], 0.0);
  EXPECT_DOUBLE_EQ(w[2][1], 0.5);
  EXPECT_DOUBLE_EQ(w[2][2], 0.5);

  // The density splat raises the low weight by 32/19 only.
  std::vector<double> density;
  NeighborCache cache(3);
  OctNode* n = &octree.tree.children[7].children[0];
  ASSERT_TRUE(octree.SplatDensity(density, n, centre, cache, 1.0));
  ASSERT_EQ(density.size(), static_cast<std::size_t>(NodeCounter()));
  NeighborBox3* box = cache.GetNeighbors(n);
  const double low = 0.125 * 32 / 19;
  EXPECT_NEAR(density[static_cast<std::size_t>(box->at(1, 1, 1)->nodeNumber)], 0.75 * 0.75 * 0.75, 1e-15);
  EXPECT_NEAR(density[static_cast<std::size_t>(box->at(0, 1, 1)->nodeNumber)], low * 0.75 * 0.75, 1e-15);
  EXPECT_NEAR(density[static_cast<std::size_t>(box->at(2, 1, 1)->nodeNumber)], 0.125 * 0.75 * 0.75, 1e-15);
  EXPECT_NEAR(density[static_cast<std::size_t>(box->at(0, 0, 0)->nodeNumber)], low * low * low, 1e-15);
  EXPECT_NEAR(low, 0.21052631578947367, 1e-15);
}

// A complete tree of the given depth whose density is `perDepth[d]` at every node of depth d.
struct DensityTree {
  explicit DensityTree(int depth, std::vector<double> perDepth) : cache(depth + 1) {
    SplitToDepth(octree.tree, depth);
    density.assign(static_cast<std::size_t>(NodeCounter()), 0.0);
    for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n))
      density[static_cast<std::size_t>(n->nodeNumber)] = perDepth[static_cast<std::size_t>(n->Depth())];
  }
  OctNode* NodeAt(const double p[3], int depth) {
    OctNode* n = &octree.tree;
    while (n->Depth() < depth) {
      double m[3], w;
      n->CentreAndWidth(m, w);
      n = &n->children[(p[0] > m[0]) | ((p[1] > m[1]) << 1) | ((p[2] > m[2]) << 2)];
    }
    return n;
  }
  Octree octree;
  NeighborCache cache;
  std::vector<double> density;
};

TEST(Splatting, SampleDepthFromTheLocalDensity) {
  FreshAllocator fresh;
  const double p[3] = {0.53, 0.47, 0.51};
  {
    // Density 4 at one sample per node: one level deeper.
    DensityTree t(3, {4, 4, 4, 4});
    double depth = 0, weight = 0;
    t.octree.EstimateSampleDepth(t.density, t.NodeAt(p, 3), p, t.cache, 1.0, depth, weight);
    EXPECT_NEAR(depth, 4.0, 1e-12);
    EXPECT_NEAR(weight, std::pow(4.0, -4.0), 1e-15);
  }
  {
    // Too sparse at depth 3 (0.5), dense enough at depth 2 (2): between them.
    DensityTree t(3, {2, 2, 2, 0.5});
    double depth = 0, weight = 0;
    t.octree.EstimateSampleDepth(t.density, t.NodeAt(p, 3), p, t.cache, 1.0, depth, weight);
    EXPECT_NEAR(depth, 2.0 + std::log(2.0) / std::log(4.0), 1e-12);
  }
  {
    // The degenerate case: a lone root below the target density stays finite.
    FreshAllocator again;
    Octree octree;
    std::vector<double> density{0.2};
    NeighborCache cache(0);
    double depth = 0, weight = 0;
    octree.EstimateSampleDepth(density, &octree.tree, kCentre, cache, 1.0, depth, weight);
    EXPECT_EQ(depth, 0.0);
    EXPECT_EQ(weight, 1.0);
  }
}

std::array<double, 3> NormalSumAtDepth(Octree& octree, const NormalField& field, int depth) {
  std::array<double, 3> sum{};
  for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n)) {
    if (n->Depth() != depth || static_cast<std::size_t>(n->nodeNumber) >= field.index.size()) continue;
    const int idx = field.index[static_cast<std::size_t>(n->nodeNumber)];
    if (idx < 0) continue;
    for (int a = 0; a < 3; ++a) sum[static_cast<std::size_t>(a)] += field.normals[static_cast<std::size_t>(idx)][static_cast<std::size_t>(a)];
  }
  return sum;
}

TEST(Splatting, AFractionalDepthSplitsTheNormalBetweenTwoDepths) {
  FreshAllocator fresh;
  const double p[3] = {0.52, 0.49, 0.505}, normal[3] = {0, 0, 1};
  // Density sqrt(2) at the splat depth 5: sample depth 5.25.
  DensityTree t(5, {1, 1, 1, 1, 1, std::sqrt(2.0)});
  NeighborCache cache(8);
  NormalField field;
  const double weight = t.octree.SplatOrientedPoint(t.density, p, normal, field, cache, 5, 1.0, 2, 8);
  EXPECT_NEAR(weight, std::pow(4.0, -5.25), 1e-15);
  const auto six = NormalSumAtDepth(t.octree, field, 6), five = NormalSumAtDepth(t.octree, field, 5);
  EXPECT_NEAR(six[2], weight * std::pow(64.0, 3) * 0.25, 1e-9);
  EXPECT_NEAR(five[2], weight * std::pow(32.0, 3) * 0.75, 1e-9);
  EXPECT_NEAR(six[0], 0.0, 1e-12);

  // Above the maximum depth: all of it at the maximum depth, with the unclamped weight.
  NormalField clamped;
  const double w2 = t.octree.SplatOrientedPoint(t.density, p, normal, clamped, cache, 5, 1.0, 2, 4);
  EXPECT_NEAR(w2, std::pow(4.0, -5.25), 1e-15);
  EXPECT_NEAR(NormalSumAtDepth(t.octree, clamped, 4)[2], w2 * std::pow(16.0, 3), 1e-9);
  EXPECT_NEAR(NormalSumAtDepth(t.octree, clamped, 5)[2], 0.0, 1e-12);

  // No path to the splat depth: the error line and -1.
  ConsoleLines console;
  EXPECT_EQ(t.octree.SplatOrientedPoint(t.density, p, normal, clamped, cache, 7, 1.0, 2, 8), -1);
  EXPECT_EQ(console.Count("Octree::SplatOrientedPoint error\n"), 1);
}

// A stream over samples written as a position and a normal, with an optional region test.
class ListStream : public quarra::testing::SampleListStream {
 public:
  struct Sample {
    std::array<double, 3> p, n;
  };
  explicit ListStream(const std::vector<Sample>& s, std::function<bool(const double*)> region = nullptr)
      : SampleListStream(Oriented(s), std::move(region)) {}
  explicit ListStream(std::vector<quarra::testing::OrientedSample> s) : SampleListStream(std::move(s)) {}

 private:
  static std::vector<quarra::testing::OrientedSample> Oriented(const std::vector<Sample>& s) {
    std::vector<quarra::testing::OrientedSample> out;
    for (const Sample& x : s) out.push_back({x.p[0], x.p[1], x.p[2], x.n[0], x.n[1], x.n[2]});
    return out;
  }
};

std::vector<quarra::testing::OrientedSample> Sphere(int count, double radius, unsigned seed) {
  return quarra::testing::SphereSampleList(count, radius, seed);
}

SampleTreeParameters SmallTree() {
  SampleTreeParameters p;
  p.maxDepth = 5;
  p.roiDepth = 6;
  p.fullDepth = 2;
  p.splatDepth = 3;
  p.scaleFactor = 1.25;
  return p;
}

struct Built {
  Octree octree;
  SamplePoints samples;
  NormalField normals;
  std::vector<double> density, centre;
  int count = 0;
};

void Build(Built& b, ListStream& stream, const SampleTreeParameters& p) {
  stream.Rewind();
  b.count = b.octree.BuildSampleTree(stream, p, b.samples, b.normals, b.density, b.centre);
}

const SamplePoint* SampleOf(const Built& b, const OctNode* n) {
  const int idx = b.samples.index[static_cast<std::size_t>(n->nodeNumber)];
  return idx < 0 ? nullptr : &b.samples.points[static_cast<std::size_t>(idx)];
}
const std::array<double, 3>* NormalOf(const Built& b, const OctNode* n) {
  const int idx = b.normals.index[static_cast<std::size_t>(n->nodeNumber)];
  return idx < 0 ? nullptr : &b.normals.normals[static_cast<std::size_t>(idx)];
}

TEST(SampleTree, SidesTablesAreIndexedByListPositionAfterTheBuild) {
  FreshAllocator fresh;
  ListStream stream(Sphere(3000, 10.0, 1));
  Built b;
  Build(b, stream, SmallTree());
  ASSERT_EQ(b.count, 3000);
  const SortedNodeTable& t = b.octree.sNodes;
  ASSERT_EQ(b.density.size(), t.nodes.size());
  ASSERT_EQ(b.centre.size(), t.nodes.size());
  ASSERT_EQ(b.normals.index.size(), t.nodes.size());
  ASSERT_EQ(b.samples.index.size(), t.nodes.size());
  EXPECT_EQ(MaxDepth(b.octree.tree), 5);
  // Scale: the largest extent (20) times the factor.
  EXPECT_NEAR(b.octree.scale, 20.0 * 1.25, 0.2);
  int withNormal = 0;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const OctNode* n = t.nodes[i];
    ASSERT_EQ(n->nodeNumber, static_cast<std::int32_t>(i));
    const auto* normal = NormalOf(b, n);
    const double length = normal ? std::sqrt((*normal)[0] * (*normal)[0] + (*normal)[1] * (*normal)[1] + (*normal)[2] * (*normal)[2]) : 0;
    // The centre weights were taken before the boundary normals were cut; none here.
    EXPECT_NEAR(b.centre[i], length, 1e-12);
    withNormal += normal != nullptr;
    // Screening records: the mean position lies inside the node's cell.
    if (const SamplePoint* s = SampleOf(b, n)) {
      double c[3], w;
      n->CentreAndWidth(c, w);
      for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(s->position[static_cast<std::size_t>(a)] - c[a]), w / 2 + 1e-12);
    }
  }
  EXPECT_GT(withNormal, 100);
  // Outward normals are negated into the tree: at the sphere's top the field points down.
  int top = 0;
  for (const OctNode* n : t.nodes) {
    double c[3], w;
    n->CentreAndWidth(c, w);
    const auto* normal = NormalOf(b, n);
    if (n->Depth() == 5 && normal && c[2] > 0.85 && std::fabs(c[0] - 0.5) < 0.05 && std::fabs(c[1] - 0.5) < 0.05) {
      EXPECT_LT((*normal)[2], 0.0);
      ++top;
    }
  }
  EXPECT_GT(top, 0);
}

TEST(SampleTree, SampleChecksRegionsAndScreeningRecords) {
  FreshAllocator fresh;
  struct Case {
    const char* name;
    std::vector<ListStream::Sample> samples;
    bool region;
    int expectedCount;
    int expectedDepth;
  };
  std::vector<Case> cases = {
      // The corners of the box map exactly onto 0 and 1: accepted (their normals lie
      // on the box faces and are cut, so the tree is pruned back to the full depth).
      {"bounds inclusive", {{{0, 0, 0}, {1, 0, 0}}, {{8, 8, 8}, {1, 0, 0}}, {{0, 8, 0}, {0, 1, 0}}}, false, 3, 2},
      {"zero normal skipped", {{{0, 0, 0}, {1, 0, 0}}, {{8, 8, 8}, {0, 0, 0}}, {{4, 4, 4}, {0, 0, 1}}}, false, 2, 5},
      {"NaN normal skipped", {{{0, 0, 0}, {1, 0, 0}}, {{8, 8, 8}, {std::nan(""), 0, 0}}, {{4, 4, 4}, {0, 0, 1}}}, false, 2, 5},
      {"region reaches the ROI depth", {{{0, 0, 0}, {1, 0, 0}}, {{8, 8, 8}, {1, 0, 0}}, {{4, 4, 4}, {0, 0, 1}}}, true, 3, 6},
      {"nothing passes", {{{0, 0, 0}, {0, 0, 0}}, {{8, 8, 8}, {0, 0, 0}}}, false, 0, -1},
  };
  for (const Case& c : cases) {
    FreshAllocator again;
    ListStream stream(c.samples, c.region ? std::function<bool(const double*)>([](const double* p) { return p[0] == 4; })
                                          : nullptr);
    SampleTreeParameters p = SmallTree();
    p.scaleFactor = 1.0;
    p.splatDepth = 0;  // no density estimate: every normal goes to its target depth
    Built b;
    Build(b, stream, p);
    EXPECT_EQ(b.count, c.expectedCount) << c.name;
    if (c.expectedDepth >= 0) {
      EXPECT_EQ(MaxDepth(b.octree.tree), c.expectedDepth) << c.name;
    }
  }
}

TEST(SampleTree, ScreeningRecordOfTwoSamplesAndLongNormals) {
  FreshAllocator fresh;
  // Two samples in one depth-7 cell, the box fixed by two far samples.
  const double a[3] = {0.3, 0.3, 0.3}, bpos[3] = {0.3 + 1e-4, 0.3 - 2e-4, 0.3 + 3e-4};
  std::vector<ListStream::Sample> samples = {{{0, 0, 0}, {0, 0, 1}},
                                             {{1, 1, 1}, {0, 0, 1}},
                                             {{a[0], a[1], a[2]}, {0, 0, 1}},
                                             {{bpos[0], bpos[1], bpos[2]}, {0, 0, 1}}};
  ListStream stream(samples);
  SampleTreeParameters p = SmallTree();
  p.maxDepth = 7;
  p.roiDepth = 7;
  p.splatDepth = 0;  // weight 1 per sample: the screening weight stays 1
  p.scaleFactor = 1.0;
  Built b;
  Build(b, stream, p);
  ASSERT_EQ(b.count, 4);
  EXPECT_DOUBLE_EQ(b.octree.screeningWeight, 1.0);
  bool found = false;
  for (const OctNode* n : b.octree.sNodes.nodes) {
    if (n->Depth() != 7) continue;
    const SamplePoint* s = SampleOf(b, n);
    if (!s || std::fabs(s->position[0] - 0.3) > 1e-2) continue;
    found = true;
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(s->position[static_cast<std::size_t>(x)], (a[x] + bpos[x]) / 2, 1e-12);
    EXPECT_NEAR(s->weight, 2 * 128.0 * b.octree.screeningWeight, 1e-9);
  }
  EXPECT_TRUE(found);

  // A normal of length 2 with confidence: density weight 2 and screening weight 2.
  double weights[2] = {0, 0}, densitySums[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const double l = k == 0 ? 2.0 : 1.0;
    for (int splat : {0, 3}) {
      FreshAllocator once;
      ListStream s({{{0, 0, 0}, {0, 0, l}}, {{1, 1, 1}, {0, l, 0}}});
      SampleTreeParameters q = SmallTree();
      q.scaleFactor = 1.0;
      q.splatDepth = splat;
      Built r;
      Build(r, s, q);
      ASSERT_EQ(r.count, 2);
      if (splat == 0) {
        EXPECT_DOUBLE_EQ(r.octree.screeningWeight, 1.0);
        weights[k] = SampleOf(r, &r.octree.tree)->weight;
      } else {
        for (double d : r.density) densitySums[k] += d;
      }
    }
  }
  EXPECT_DOUBLE_EQ(weights[0], 2 * weights[1]);
  EXPECT_GT(densitySums[1], 0.0);
  EXPECT_NEAR(densitySums[0], 2 * densitySums[1], 1e-12);
}

TEST(SampleTree, BoundaryNormalsAndPruning) {
  FreshAllocator fresh;
  // Samples on the low x face of the box, normals along x: the x component at offset
  // 0 is cut. One corner octant holds no sample: its subtree below the full depth goes.
  std::vector<ListStream::Sample> samples;
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j) samples.push_back({{0, i * 0.1, j * 0.05}, {1, 1, 0}});
  samples.push_back({{1, 1, 1}, {0, 0, 1}});
  ListStream stream(samples);
  SampleTreeParameters p = SmallTree();
  p.scaleFactor = 1.0;
  Built b;
  Build(b, stream, p);
  ASSERT_GT(b.count, 0);
  int cut = 0;
  for (const OctNode* n : b.octree.sNodes.nodes) {
    const auto* normal = NormalOf(b, n);
    if (!normal) continue;
    if (n->Offset(0) == 0 || n->Offset(0) == (1 << n->Depth()) - 1) {
      EXPECT_EQ((*normal)[0], 0.0);
      cut += (*normal)[1] != 0;
    }
  }
  EXPECT_GT(cut, 0);
  // Every node down to the full depth remains; below it only subtrees with normals
  // (and their refined neighbourhoods) do.
  std::vector<int> perDepth(8, 0);
  for (const OctNode* n : b.octree.sNodes.nodes) ++perDepth[static_cast<std::size_t>(n->Depth())];
  EXPECT_EQ(perDepth[1], 8);
  EXPECT_EQ(perDepth[2], 64);
  EXPECT_LT(perDepth[5], 1 << 15);
  // Far from the samples (the middle of the box's high-x half) nothing deeper than 3.
  for (const OctNode* n : b.octree.sNodes.nodes)
    if (n->Depth() >= 4) {
      double c[3], w;
      n->CentreAndWidth(c, w);
      EXPECT_FALSE(c[0] > 0.6 && c[0] < 0.9 && c[1] > 0.3 && c[1] < 0.7 && c[2] > 0.3 && c[2] < 0.7);
    }
}

TEST(SampleTree, AStopBeforeTheBuildLeavesOnlyTheCompleteTop) {
  FreshAllocator fresh;
  ListStream stream(Sphere(500, 10.0, 3));
  SetRefineRunState(kRefineRunStopRequested);
  Built b;
  Build(b, stream, SmallTree());
  SetRefineRunState(kRefineRunReady);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(CountNodes(b.octree.tree), 1 + 8 + 64);
  EXPECT_TRUE(b.normals.normals.empty());
}

}  // namespace
}  // namespace quarra::poisson
