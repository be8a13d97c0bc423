/*
 * Checks the shared numbering of corners, edges and faces in the slice and slab index tables of
 * random octrees. For each plane and slab of each depth from 1 up, the test builds a table, works
 * out where each node's slots lie from the node's offsets alone, and hands both lists to
 * ExpectBijection. Places use doubled integer coordinates, so midpoints stay exact and compare
 * without rounding. BuildNodeTable must run before the builders, because table.first + i indexes
 * its node list.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/reconstruction/extraction/SliceIndexTables.h"
#include "engine/reconstruction/poisson/CubeIndex.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::FreshAllocator;
using Point = std::tuple<int, int, int>;  // doubled coordinates at the depth

// Every slot's number names one place: equal numbers exactly for equal positions.
void ExpectBijection(const std::vector<int>& slots, const std::vector<Point>& places, int count) {
  std::map<int, Point> byNumber;
  std::map<Point, int> byPlace;
  // places must hold one entry per slot in the same order: four in a row per node for corners and
  // edges, one per node for slice faces.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    ASSERT_GE(slots[i], 0) << i;
    ASSERT_LT(slots[i], count);
    // emplace keeps an earlier entry, so it->second is the first place seen with this number, and
    // a second place under the same number fails.
    auto [it, fresh] = byNumber.emplace(slots[i], places[i]);
    EXPECT_EQ(it->second, places[i]) << "slot " << i;
    auto [jt, freshPlace] = byPlace.emplace(places[i], slots[i]);
    EXPECT_EQ(jt->second, slots[i]) << "slot " << i;
  }
  // With the range check above, this proves that the numbers 0 to count - 1 are all in use,
  // without gaps.
  EXPECT_EQ(static_cast<int>(byNumber.size()), count);
}

TEST(SliceIndexTables, NumberingEqualsABruteForceDedupeByCoordinates) {
  for (unsigned seed : {61u, 62u, 63u}) {
    FreshAllocator fresh;
    Octree octree;
    testing::GrowRandomTree(octree.tree, 4, 0.5, seed);
    BuildNodeTable(octree.sNodes, octree.tree);
    for (int d = 1; d < octree.sNodes.depthLevels; ++d) {
      // Depth d has 2^d slabs but 2^d + 1 planes, hence <= here and < in the slab loop.
      for (int p = 0; p <= (1 << d); ++p) {
        SliceIndexTable table;
        ASSERT_TRUE(BuildSliceIndexTable(octree, table, d, p, 3));
        std::vector<Point> corners, edges, faces;
        for (int i = 0; i < table.count; ++i) {
          const OctNode* n = octree.sNodes.nodes[static_cast<std::size_t>(table.first + i)];
          // A plane is touched by the cells on both sides of it, so two nodes facing each other
          // across p must get the same numbers.
          ASSERT_TRUE(n->Offset(2) == p || n->Offset(2) == p - 1);
          const int x = n->Offset(0), y = n->Offset(1);
          for (int c = 0; c < 4; ++c) corners.push_back({2 * (x + (c & 1)), 2 * (y + (c >> 1)), 0});
          for (int e = 0; e < 4; ++e) {
            int o, off;
            FactorSquareEdge(e, o, off);
            // Node (1, 2) with o = 0 and off = 1 gives (3, 6, 0), and so does its neighbour (1, 3)
            // with off = 0: one shared edge, one number.
            edges.push_back(o == 0 ? Point{2 * x + 1, 2 * (y + off), 0} : Point{2 * (x + off), 2 * y + 1, 0});
          }
          faces.push_back({2 * x + 1, 2 * y + 1, 0});
        }
        ExpectBijection(table.corners, corners, table.cornerCount);
        ExpectBijection(table.edges, edges, table.edgeCount);
        ExpectBijection(table.faces, faces, table.faceCount);
      }
      for (int s = 0; s < (1 << d); ++s) {
        SlabIndexTable table;
        BuildSlabIndexTable(octree, table, d, s, 3);
        std::vector<Point> edges, faces;
        for (int i = 0; i < table.count; ++i) {
          const OctNode* n = octree.sNodes.nodes[static_cast<std::size_t>(table.first + i)];
          ASSERT_EQ(n->Offset(2), s);
          const int x = n->Offset(0), y = n->Offset(1);
          // A slab's edges run across it, so each is placed by the square corner it stands on; its
          // faces stand on the square's edges in the same way.
          for (int c = 0; c < 4; ++c) edges.push_back({2 * (x + (c & 1)), 2 * (y + (c >> 1)), 0});
          for (int e = 0; e < 4; ++e) {
            int o, off;
            FactorSquareEdge(e, o, off);
            faces.push_back(o == 0 ? Point{2 * x + 1, 2 * (y + off), 0} : Point{2 * (x + off), 2 * y + 1, 0});
          }
        }
        ExpectBijection(table.edges, edges, table.edgeCount);
        ExpectBijection(table.faces, faces, table.faceCount);
      }
    }
    // Outside the depth's planes and slabs the tables stay as they are.
    SliceIndexTable untouched;
    untouched.count = -7;
    // Depth 2 has planes 0 to 4 and slabs 0 to 3, so 5 and 4 are the first indices outside; the
    // slice builder still returns true.
    ASSERT_TRUE(BuildSliceIndexTable(octree, untouched, 2, 5, 1));
    EXPECT_EQ(untouched.count, -7);
    SlabIndexTable slab;
    slab.count = -7;
    BuildSlabIndexTable(octree, slab, 2, 4, 1);
    EXPECT_EQ(slab.count, -7);
  }
}

}  // namespace
}  // namespace quarra::poisson
