/*
 * Checks the depth-ordered node table and the neighbourhood refinement against results computed
 * independently. BuildNodeTable overwrites each node's number with its place in the table and
 * hands the former numbers back through the map, so the tests record numbers before calling it.
 * The refined tree is compared with KeyTree, which replays the rule on plain keys. FreshAllocator
 * is declared ahead of each Octree, so the shared allocator and counter are reset before the tree
 * exists and again after it is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/SortedNodeTable.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::FreshAllocator;
using testing::GrowRandomTree;
using testing::Key;
using testing::KeyOf;

TEST(SortedNodeTable, ALoneRootIsOneDepthOfOneNode) {
  FreshAllocator fresh;
  Octree octree;
  // Any number other than the root's place 0 will do: it shows that the map holds the old number
  // while the node gets the new one.
  octree.tree.nodeNumber = 42;
  std::vector<std::int32_t> map;
  BuildNodeTable(octree.sNodes, octree.tree, &map);
  EXPECT_EQ(octree.sNodes.depthLevels, 1);
  EXPECT_EQ(octree.sNodes.depthStart, (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(octree.sNodes.nodes.size(), 1u);
  EXPECT_EQ(octree.tree.nodeNumber, 0);
  EXPECT_EQ(map, std::vector<std::int32_t>{42});
  EXPECT_EQ(octree.sNodes.sliceOffsets[0], (std::vector<std::int32_t>{0, 1}));
  // Refining a lone root changes nothing.
  ASSERT_TRUE(octree.RefineNeighborhoods(map));
  EXPECT_EQ(CountNodes(octree.tree), 1);
  // The first build already renumbered the root, so the old number is now 0 and no longer 42.
  EXPECT_EQ(map, std::vector<std::int32_t>{0});
}

TEST(SortedNodeTable, OrdersByDepthThenSliceThenPreOrder) {
  for (unsigned seed : {5u, 6u, 7u}) {
    FreshAllocator fresh;
    Octree octree;
    GrowRandomTree(octree.tree, 5, 0.4, seed);
    // Expected: the pre-order walk, stably sorted by (depth, z).
    std::vector<OctNode*> expected;
    std::map<OctNode*, std::int32_t> before;
    for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n)) {
      expected.push_back(n);
      before[n] = n->nodeNumber;
    }
    // Stability matters: nodes equal in depth and z must keep their walk order, which is the
    // table's third criterion.
    std::stable_sort(expected.begin(), expected.end(), [](const OctNode* a, const OctNode* b) {
      return std::pair(a->Depth(), a->Offset(2)) < std::pair(b->Depth(), b->Offset(2));
    });
    std::vector<std::int32_t> map;
    SortedNodeTable& t = octree.sNodes;
    BuildNodeTable(t, octree.tree, &map);
    ASSERT_EQ(t.nodes, expected);
    ASSERT_EQ(t.depthLevels, MaxDepth(octree.tree) + 1);
    ASSERT_EQ(map.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i]->nodeNumber, static_cast<std::int32_t>(i));
      EXPECT_EQ(map[i], before[expected[i]]);
    }
    EXPECT_EQ(t.depthStart.back(), t.NodeCount());
    for (int d = 0; d < t.depthLevels; ++d) {
      const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
      // Depth d has 2^d slices plus a closing bound, so depth 3 needs 9 entries, whether or not
      // each slice holds a node.
      ASSERT_EQ(slices.size(), (std::size_t{1} << d) + 1);
      EXPECT_EQ(slices.back(), t.DepthEnd(d) - t.DepthBegin(d));
      for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i) {
        const OctNode* n = t.nodes[static_cast<std::size_t>(i)];
        EXPECT_EQ(n->Depth(), d);
        // Slice offsets count from the start of their depth, not of the table.
        const int rel = i - t.DepthBegin(d);
        EXPECT_GE(rel, slices[static_cast<std::size_t>(n->Offset(2))]);
        EXPECT_LT(rel, slices[static_cast<std::size_t>(n->Offset(2)) + 1]);
      }
    }
  }
}

// The refinement on keys alone: creating a node's neighbourhood gives every
// parent-level neighbour (inside the cube) children, recursively from the root.
struct KeyTree {
  std::set<Key> keys;
  // Children exist in full groups of eight, so the first one stands for all: for (1, 1, 0, 1) it
  // is (2, 2, 0, 2).
  bool HasChildren(const Key& k) const {
    auto [d, x, y, z] = k;
    return keys.count({d + 1, 2 * x, 2 * y, 2 * z}) != 0;
  }
  void Split(const Key& k) {
    auto [d, x, y, z] = k;
    // Bit 0 of c steps along x, bit 1 along y, bit 2 along z: child 5 of (1, 1, 0, 1) is (2, 3, 0,
    // 3).
    for (int c = 0; c < 8; ++c) keys.insert({d + 1, 2 * x + (c & 1), 2 * y + ((c >> 1) & 1), 2 * z + ((c >> 2) & 1)});
  }
  // Returns k and its same-depth neighbours inside the cube, whether or not they are in the set:
  // 27 keys for an inner cell, 8 at a cube corner, 1 for the root.
  std::vector<Key> Box(const Key& k) const {
    auto [d, x, y, z] = k;
    std::vector<Key> out;
    const int r = 1 << d;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int l = -1; l <= 1; ++l)
          if (x + i >= 0 && y + j >= 0 && z + l >= 0 && x + i < r && y + j < r && z + l < r)
            out.push_back({d, x + i, y + j, z + l});
    return out;
  }
  void CreateBox(const Key& k) {
    auto [d, x, y, z] = k;
    if (d == 0) return;
    const Key parent{d - 1, x >> 1, y >> 1, z >> 1};
    // The parent's box contains the parents of all k's neighbours, so creating it first means
    // Split is applied only to keys that exist.
    CreateBox(parent);
    for (const Key& n : Box(k)) {
      auto [nd, nx, ny, nz] = n;
      const Key p{nd - 1, nx >> 1, ny >> 1, nz >> 1};
      if (!HasChildren(p)) Split(p);
    }
  }
};

TEST(RefineNeighborhoods, MatchesTheRefinementOnKeysAndMapsOldNumbers) {
  for (unsigned seed : {11u, 12u, 13u}) {
    FreshAllocator fresh;
    Octree octree;
    GrowRandomTree(octree.tree, 5, 0.35, seed);
    BuildNodeTable(octree.sNodes, octree.tree);
    std::map<Key, std::int32_t> oldNumber;
    KeyTree expected;
    for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n)) {
      expected.keys.insert(KeyOf(*n));
      oldNumber[KeyOf(*n)] = n->nodeNumber;
    }
    const int deepest = MaxDepth(octree.tree);
    // Handling a key at depth d adds keys no deeper than d - 1, so the current level stays fixed
    // while the next round picks up the additions. Depth 2 is the last with a grandparent.
    for (int d = deepest; d >= 2; --d) {
      std::vector<Key> atDepth;
      for (const Key& k : expected.keys)
        if (std::get<0>(k) == d) atDepth.push_back(k);
      for (const Key& k : atDepth) {
        auto [kd, x, y, z] = k;
        // Two halvings lead to the grandparent: (4, 13, 6, 3) gives (2, 3, 1, 0).
        const Key g{kd - 2, x >> 2, y >> 2, z >> 2};
        expected.CreateBox(g);
        for (const Key& q : expected.Box(g))
          if (!expected.HasChildren(q)) expected.Split(q);
      }
    }
    const std::int32_t counterBefore = NodeCounter();
    std::vector<std::int32_t> map;
    ASSERT_TRUE(octree.RefineNeighborhoods(map));
    std::set<Key> got;
    for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n)) got.insert(KeyOf(*n));
    // Without added nodes the comparison below would prove nothing about refinement.
    EXPECT_GT(got.size(), oldNumber.size());
    ASSERT_EQ(got, expected.keys);
    ASSERT_EQ(map.size(), got.size());
    std::set<std::int32_t> fresh_numbers;
    for (std::size_t i = 0; i < map.size(); ++i) {
      const OctNode* n = octree.sNodes.nodes[i];
      EXPECT_EQ(n->nodeNumber, static_cast<std::int32_t>(i));
      auto it = oldNumber.find(KeyOf(*n));
      if (it != oldNumber.end()) {
        EXPECT_EQ(map[i], it->second);
      } else {
        EXPECT_GE(map[i], counterBefore);
        // insert reports false for a repeated number, so no two new nodes may share one.
        EXPECT_TRUE(fresh_numbers.insert(map[i]).second);
      }
    }
  }
}

}  // namespace
}  // namespace quarra::poisson
