/*
 * Compares the cached neighbour lookups with a plain search by depth and offset over an index of
 * the same tree. One cache serves a whole tree in shuffled order, so a level filled for one node
 * is met again by unrelated ones. The read-only lookup may leave slots null; the creating one adds
 * nodes, so the index it is compared with is built after each call. Small fixed trees then pin
 * down the root, a null node, depths beyond the cache and the number of nodes created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/reconstruction/poisson/NeighborCache.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::Find;
using testing::FreshAllocator;
using testing::GrowRandomTree;
using testing::IndexTree;

std::vector<OctNode*> AllNodes(OctNode& root) {
  std::vector<OctNode*> all;
  for (OctNode* n = NextNode(&root, nullptr); n; n = NextNode(&root, n)) all.push_back(n);
  return all;
}

// The lookups reuse cached levels: visiting nodes in a shuffled order checks that a
// reused level is never stale.
class NeighborLookups : public ::testing::TestWithParam<unsigned> {};

TEST_P(NeighborLookups, MatchABruteForceSearchByOffsets) {
  FreshAllocator fresh;
  Octree octree;
  GrowRandomTree(octree.tree, 5, 0.45, GetParam());
  const auto index = IndexTree(octree.tree);
  std::vector<OctNode*> nodes = AllNodes(octree.tree);
  std::shuffle(nodes.begin(), nodes.end(), std::mt19937(GetParam()));
  NeighborCache cache(MaxDepth(octree.tree));
  NeighborBox5 box5;
  std::mt19937 rng(GetParam() + 100);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int filled = 0;
  for (OctNode* n : nodes) {
    int d = 0, o[3];
    n->DepthAndOffset(d, o);
    NeighborBox3* box = cache.GetNeighbors(n);
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
          // Slot 1 is the node's own offset. With o[0] = 0, slot i = 0 asks for x = -1, outside
          // the cube, and must be null.
          ASSERT_EQ(box->at(i, j, k), Find(index, d, o[0] + i - 1, o[1] + j - 1, o[2] + k - 1));
          filled += box->at(i, j, k) != nullptr;
        }
    cache.GetNeighbors5(n, box5);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
          ASSERT_EQ(box5.at(i, j, k), Find(index, d, o[0] + i - 2, o[1] + j - 2, o[2] + k - 2));
    // The children around a point inside the node, from the level just cached.
    cache.GetNeighbors(n);
    double centre[3], w = 0, p[3];
    n->CentreAndWidth(centre, w);
    int bit[3];
    for (int a = 0; a < 3; ++a) {
      p[a] = centre[a] + (unit(rng) - 0.5) * w;
      bit[a] = p[a] > centre[a];
    }
    NeighborBox3 children;
    // Only a point and a depth are passed, so the level cached at d has to belong to n. The call
    // succeeds for a leaf too, with null in the slots that have no node.
    ASSERT_TRUE(cache.ChildNeighborsAt(p, d, children));
    // With o[0] = 2 and bit[0] = 1 the box is centred on x = 5 and covers 4 to 6: 4 and 5 lie in
    // n, 6 in its neighbour at 3.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(children.at(i, j, k), Find(index, d + 1, 2 * o[0] + bit[0] + i - 1, 2 * o[1] + bit[1] + j - 1,
                                               2 * o[2] + bit[2] + k - 1));
  }
  EXPECT_GT(filled, 0);
}

TEST_P(NeighborLookups, CreatingLookupFillsEveryNeighbourInsideTheCube) {
  FreshAllocator fresh;
  Octree octree;
  GrowRandomTree(octree.tree, 5, 0.3, GetParam());
  std::vector<OctNode*> nodes = AllNodes(octree.tree);
  std::shuffle(nodes.begin(), nodes.end(), std::mt19937(GetParam()));
  // An index is built for each node below, so the list is cut to 60; the min keeps resize from
  // padding a shorter list with null pointers.
  nodes.resize(std::min<std::size_t>(nodes.size(), 60));
  NeighborCache cache(MaxDepth(octree.tree));
  for (OctNode* n : nodes) {
    int d = 0, o[3];
    n->DepthAndOffset(d, o);
    NeighborBox3* box = cache.GetOrCreateNeighbors(n);
    ASSERT_NE(box, nullptr);
    const auto index = IndexTree(octree.tree);
    // Offsets at depth d run from 0 to r - 1; for the root r = 1, so only its own slot lies
    // inside.
    const int r = 1 << d;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
          const int x = o[0] + i - 1, y = o[1] + j - 1, z = o[2] + k - 1;
          const bool inside = x >= 0 && y >= 0 && z >= 0 && x < r && y < r && z < r;
          OctNode* expected = Find(index, d, x, y, z);
          EXPECT_EQ(expected != nullptr, inside);
          ASSERT_EQ(box->at(i, j, k), expected);
        }
  }
}

INSTANTIATE_TEST_SUITE_P(RandomTrees, NeighborLookups, ::testing::Values(1u, 2u, 3u, 4u));

TEST(NeighborLookups, RootAndMissingNodes) {
  FreshAllocator fresh;
  Octree octree;
  NeighborCache cache(2);
  NeighborBox3* box = cache.GetNeighbors(&octree.tree);
  ASSERT_NE(box, nullptr);
  // The middle of 3x3x3 slots is 9 + 3 + 1 = 13, that of 5x5x5 is 50 + 10 + 2 = 62.
  for (int i = 0; i < 27; ++i) EXPECT_EQ(box->n[static_cast<std::size_t>(i)], i == 13 ? &octree.tree : nullptr);
  NeighborBox5 box5;
  cache.GetNeighbors5(&octree.tree, box5);
  for (int i = 0; i < 125; ++i) EXPECT_EQ(box5.n[static_cast<std::size_t>(i)], i == 62 ? &octree.tree : nullptr);
  // The box still holds the root from the call before, so this shows that a null node clears it.
  cache.GetNeighbors5(nullptr, box5);
  for (OctNode* p : box5.n) EXPECT_EQ(p, nullptr);
  // No cached centre at depth 1 yet.
  const double p[3] = {0.2, 0.2, 0.2};
  NeighborBox3 children;
  EXPECT_FALSE(cache.ChildNeighborsAt(p, 1, children));
  // The upper octant of the root puts its child 7 at the centre and child 0 at 0.
  ASSERT_EQ(octree.tree.initChildren(), 1);
  const double high[3] = {0.9, 0.8, 0.7};
  // The root's level was cached before the root had children; they are found all the same.
  ASSERT_TRUE(cache.ChildNeighborsAt(high, 0, children));
  EXPECT_EQ(children.n[13], &octree.tree.children[7]);
  EXPECT_EQ(children.n[0], &octree.tree.children[0]);
  // Deeper than the cache: no box.
  NeighborCache shallow(0);
  EXPECT_EQ(shallow.GetNeighbors(&octree.tree.children[0]), nullptr);
  NeighborCache none(-1);
  EXPECT_EQ(none.Depth(), -1);
}

TEST(NeighborLookups, ReadOnlyLookupLeavesChildlessNeighboursEmpty) {
  FreshAllocator fresh;
  Octree octree;
  ASSERT_TRUE(SplitToDepth(octree.tree, 1));
  ASSERT_EQ(octree.tree.children[0].initChildren(), 1);
  OctNode* n = &octree.tree.children[0].children[7];  // (1,1,1) at depth 2
  NeighborCache cache(2);
  const std::int64_t before = CountNodes(octree.tree);
  NeighborBox3* box = cache.GetNeighbors(n);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at(2, 1, 1), nullptr);  // (2,1,1) lies in child 1, a leaf
  EXPECT_EQ(CountNodes(octree.tree), before);
  box = cache.GetOrCreateNeighbors(n);
  ASSERT_NE(box, nullptr);
  // Offset (2,1,1) less twice child 1's offset (1,0,0) leaves the bits (0,1,1), which is child 6.
  EXPECT_EQ(box->at(2, 1, 1), &octree.tree.children[1].children[6]);
  // The box spans offsets 0 to 2 on each axis, whose parents are all eight octants. Child 0 is
  // already split, so the other seven gain eight children each, 56 nodes.
  EXPECT_EQ(CountNodes(octree.tree), before + 7 * 8);
}

}  // namespace
}  // namespace quarra::poisson
