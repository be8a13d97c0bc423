/*
 * Checks the parts the octree is built from against exact values: packed node positions, edge and
 * face keys, the numbering of cube corners, edges and faces, pre-order walks, and normals looked
 * up by node number. Several expected values rest on the root being number 0 and its children 1 to
 * 8, so the allocator fixture has to come before the tree. The memory probe is tested apart from
 * the tree, by allocating one large block and freeing it again.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/reconstruction/poisson/CubeIndex.h"
#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/OctNode.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::FreshAllocator;

TEST(OctNodeKeys, ChildrenTakeDoubledOffsetsPlusTheirBitsAndFreshNumbers) {
  FreshAllocator fresh;
  Octree octree;
  EXPECT_EQ(octree.tree.nodeNumber, 0);
  ASSERT_EQ(octree.tree.initChildren(), 1);
  // 5 is binary 101, so the bits are x = 1, y = 0, z = 1, and with the root at offset 0 they are
  // the child's offsets themselves.
  const OctNode& c5 = octree.tree.children[5];
  EXPECT_EQ(c5.Depth(), 1);
  EXPECT_EQ(c5.Offset(0), 1);
  EXPECT_EQ(c5.Offset(1), 0);
  EXPECT_EQ(c5.Offset(2), 1);
  EXPECT_EQ(c5.parent, &octree.tree);
  EXPECT_EQ(c5.ChildIndex(), 5);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(octree.tree.children[c].nodeNumber, c + 1);
  EXPECT_EQ(NodeCounter(), 9);

  // The widest offsets survive packing: bit fields do not bleed into each other.
  OctNode n;
  // 0x7ffff is the largest offset at depth 19. 0x40001 sets only the highest and lowest of the 19
  // bits, and the zero between the two would show a spill from either side.
  const int o[3] = {0x7ffff, 0, 0x40001};
  n.SetDepthAndOffset(19, o);
  EXPECT_EQ(n.Depth(), 19);
  EXPECT_EQ(n.Offset(0), 0x7ffff);
  EXPECT_EQ(n.Offset(1), 0);
  EXPECT_EQ(n.Offset(2), 0x40001);
  // Depth 19 takes 5 bits and three offsets take 19 each, 62 in all, so the top two bits stay
  // zero.
  EXPECT_EQ(n.packedKey >> 62, 0u);

  double centre[3], width = 0;
  octree.tree.CentreAndWidth(centre, width);
  EXPECT_EQ(width, 1.0);
  EXPECT_EQ(centre[0], 0.5);
  // Offset 1 at width 0.5 gives the centre (1 + 0.5) * 0.5 = 0.75. Powers of two are exact in a
  // double, so plain equality works.
  octree.tree.children[7].CentreAndWidth(centre, width);
  EXPECT_EQ(width, 0.5);
  EXPECT_EQ(centre[2], 0.75);
}

TEST(OctNodeKeys, EdgeAndFaceKeysLieOnTheFineGrid) {
  FreshAllocator fresh;
  Octree octree;
  // Keys hold the middle of the edge in half-widths of the finest cell, 21 bits per axis. With
  // finest depth 3 the root is 16 steps wide, so its x-edge at y = 0, z = 0 has its middle at (8,
  // 0, 0).
  EXPECT_EQ(Octree::EdgeKey(octree.tree, 0, 3), 8u);
  // Edge 11 (along z at x = 1, y = 1) of the root: (16, 16, 8).
  EXPECT_EQ(Octree::EdgeKey(octree.tree, 11, 3), 16u | (16u << 21) | (std::uint64_t{8} << 42));
  // Face 3 (y high): (8, 16, 8).
  EXPECT_EQ(Octree::FaceKey(octree.tree, 3, 3), 8u | (16u << 21) | (std::uint64_t{8} << 42));
  // A shared edge has one key whichever node names it.
  ASSERT_TRUE(SplitToDepth(octree.tree, 2));
  const OctNode& a = octree.tree.children[0].children[0];  // (0,0,0) at depth 2
  const OctNode& b = octree.tree.children[0].children[1];  // (1,0,0)
  // a's y-edge at x = 1, z = 0 (edge 4 + 0 + 1 = 5) is b's y-edge at x = 0 (edge 4).
  EXPECT_EQ(Octree::EdgeKey(a, 5, 4), Octree::EdgeKey(b, 4, 4));
  // With finest depth 4 the box is 32 steps wide and a depth-2 node 8, so both calls name the face
  // centred at (8, 4, 4).
  EXPECT_EQ(Octree::FaceKey(a, 1, 4), Octree::FaceKey(b, 0, 4));
  std::set<std::uint64_t> keys;
  for (int e = 0; e < 12; ++e) keys.insert(Octree::EdgeKey(a, e, 4));
  for (int f = 0; f < 6; ++f) keys.insert(Octree::FaceKey(a, f, 4));
  // Twelve edges and six faces give 18 different keys: an edge of a node never shares a key with
  // one of its faces.
  EXPECT_EQ(keys.size(), 18u);
}

// The accepted offsets at depth 4 end at 3 and 12, one cell outside the middle half (4 to 11) on
// each side. At depth 2 the same rule reaches both ends, 0 and 3, while the cells of depths 0 and
// 1 are refused.
TEST(OctNodeKeys, InsetNodesKeepAQuarterMarginFromTheBox) {
  OctNode n;
  struct Case {
    int depth, offset;
    bool inset;
  } cases[] = {{4, 3, true}, {4, 12, true}, {4, 2, false}, {4, 13, false},
               {0, 0, false}, {1, 0, false}, {1, 1, false}, {2, 0, true}, {2, 3, true}};
  for (const Case& c : cases) {
    const int o[3] = {c.offset, c.offset, c.offset};
    n.SetDepthAndOffset(c.depth, o);
    EXPECT_EQ(IsInset(n), c.inset) << c.depth << " " << c.offset;
  }
  // One axis out of range is enough to refuse the node: 13 is past 12 although both 3s pass.
  const int mixed[3] = {3, 13, 3};
  n.SetDepthAndOffset(4, mixed);
  EXPECT_FALSE(IsInset(n));
}

TEST(CubeIndex, RulesAndTheirInverses) {
  // Corner 6 is (0,1,1). Edge 2 runs along x at y = 0, z = 1 and misses it; edge 3, at y = 1, z =
  // 1, ends there.
  EXPECT_FALSE(CornerOnEdge(6, 2));
  EXPECT_TRUE(CornerOnEdge(6, 3));
  for (int c = 0; c < 8; ++c) {
    int x, y, z;
    FactorCubeCorner(c, x, y, z);
    EXPECT_EQ(CubeCornerIndex(x, y, z), c);
    EXPECT_EQ(AntipodalCubeCorner(c), CubeCornerIndex(1 - x, 1 - y, 1 - z));
    int onFaces = 0;
    for (int f = 0; f < 6; ++f) onFaces += CornerOnFace(c, f);
    // One face per axis: the low or the high one.
    EXPECT_EQ(onFaces, 3);
  }
  for (int e = 0; e < 12; ++e) {
    int o, i, j;
    FactorCubeEdge(e, o, i, j);
    EXPECT_EQ(CubeEdgeIndex(o, i, j), e);
    int c1, c2, f1, f2;
    EdgeCorners(e, c1, c2);
    EXPECT_TRUE(CornerOnEdge(c1, e) && CornerOnEdge(c2, e));
    // The ends differ only in the bit of the edge's own axis, lower corner first. Edge 11 runs
    // along z from corner 3 to corner 7, a difference of 4 = 1 << 2.
    EXPECT_EQ(c2 - c1, 1 << o);
    FacesOfCubeEdge(e, f1, f2);
    EXPECT_TRUE(CornerOnFace(c1, f1) && CornerOnFace(c2, f1) && CornerOnFace(c1, f2) && CornerOnFace(c2, f2));
    int corners = 0;
    for (int c = 0; c < 8; ++c) corners += CornerOnEdge(c, e);
    EXPECT_EQ(corners, 2);
  }
  for (int f = 0; f < 6; ++f) {
    int d, s;
    FactorCubeFace(f, d, s);
    EXPECT_EQ(CubeFaceIndex(d, s), f);
  }
  for (int c = 0; c < 4; ++c) {
    int x, y;
    FactorSquareCorner(c, x, y);
    EXPECT_EQ(SquareCornerIndex(x, y), c);
    EXPECT_EQ(AntipodalSquareCorner(c), SquareCornerIndex(1 - x, 1 - y));
  }
  // The edges go round the square, 0-1, 1-3, 3-2, 2-0, yet each one names its smaller corner
  // first.
  const int squareCorners[4][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}};
  for (int e = 0; e < 4; ++e) {
    int o, i, c1, c2;
    FactorSquareEdge(e, o, i);
    EXPECT_EQ(SquareEdgeIndex(o, i), e);
    SquareEdgeCorners(e, c1, c2);
    EXPECT_EQ(c1, squareCorners[e][0]);
    EXPECT_EQ(c2, squareCorners[e][1]);
  }
}

TEST(TreeWalks, DepthCountSplitAndPreOrder) {
  FreshAllocator fresh;
  Octree octree;
  EXPECT_EQ(MaxDepth(octree.tree), 0);
  EXPECT_EQ(CountNodes(octree.tree), 1);
  EXPECT_EQ(NextNode(&octree.tree, &octree.tree), nullptr);
  ASSERT_TRUE(SplitToDepth(octree.tree, 2));
  EXPECT_EQ(MaxDepth(octree.tree), 2);
  // 1 + 8 + 64 nodes; splitting one leaf below adds 8 more.
  EXPECT_EQ(CountNodes(octree.tree), 73);
  ASSERT_EQ(octree.tree.children[3].children[6].initChildren(), 1);
  EXPECT_EQ(MaxDepth(octree.tree), 3);
  EXPECT_EQ(CountNodes(octree.tree), 81);
  // Pre-order: a node, then its children in child order.
  std::vector<const OctNode*> order;
  for (OctNode* n = NextNode(&octree.tree, nullptr); n; n = NextNode(&octree.tree, n)) order.push_back(n);
  ASSERT_EQ(order.size(), 81u);
  EXPECT_EQ(order[0], &octree.tree);
  EXPECT_EQ(order[1], &octree.tree.children[0]);
  EXPECT_EQ(order[2], &octree.tree.children[0].children[0]);
  // Child 0 stands at 1 and its eight children at 2 to 9, so child 1 follows at 10.
  EXPECT_EQ(order[10], &octree.tree.children[1]);
  // After the last child of child 7 of child 7 the walk ends; NextBranch skips a subtree.
  EXPECT_EQ(NextBranch(&octree.tree, &octree.tree.children[7].children[7]), nullptr);
  EXPECT_EQ(NextBranch(&octree.tree, &octree.tree.children[2]), &octree.tree.children[3]);
  // A last child has no next sibling, so the walk climbs to its parent and takes the parent's
  // sibling.
  EXPECT_EQ(NextBranch(&octree.tree, &octree.tree.children[2].children[7]), &octree.tree.children[3]);
  // Within a subtree the walk stops at the subtree's end.
  OctNode* sub = &octree.tree.children[3];
  int inSub = 0;
  for (OctNode* n = NextNode(sub, nullptr); n; n = NextNode(sub, n)) ++inSub;
  EXPECT_EQ(inSub, 1 + 8 + 8);
}

TEST(OctreeSideTables, NormalsBelowAskTheSubtreeAndCountNaN) {
  FreshAllocator fresh;
  Octree octree;
  ASSERT_TRUE(SplitToDepth(octree.tree, 2));
  NormalField field;
  // The index is empty here: a node number past its end has to read as no normal, not as an access
  // out of range.
  EXPECT_FALSE(Octree::HasNormalsBelow(octree.tree, field));  // every number beyond the index
  field.index.assign(5, -1);
  field.normals.push_back({0, 0, 0});
  field.index[1] = 0;  // child 0 of the root: a zero normal does not count
  EXPECT_FALSE(Octree::HasNormalsBelow(octree.tree, field));
  const OctNode& deep = octree.tree.children[6].children[2];
  field.index.resize(static_cast<std::size_t>(deep.nodeNumber) + 1, -1);
  // The square of 1e-300 underflows to zero in a double, so a test on the squared length would
  // miss this normal.
  field.normals.push_back({0, 0, 1e-300});
  field.index[static_cast<std::size_t>(deep.nodeNumber)] = 1;
  EXPECT_TRUE(Octree::HasNormalsBelow(octree.tree, field));
  EXPECT_TRUE(Octree::HasNormalsBelow(octree.tree.children[6], field));
  EXPECT_FALSE(Octree::HasNormalsBelow(octree.tree.children[5], field));
  // A NaN compares unequal to zero and has to count as a normal. The entry belongs to child 0
  // itself, so the node asked about is part of its own subtree.
  field.normals[0] = {std::nan(""), 0, 0};
  EXPECT_TRUE(Octree::HasNormalsBelow(octree.tree.children[0], field));
}

TEST(OctreeSettings, BoundaryTypeIsClamped) {
  FreshAllocator fresh;
  Octree octree;
  for (auto [given, kept] : {std::pair{-5, -1}, {-1, -1}, {0, 0}, {1, 1}, {9, 1}}) {
    octree.SetBoundaryType(given);
    EXPECT_EQ(octree.BoundaryType(), kept);
  }
}

TEST(MemoryProbe, FollowsCommittedMemoryAndKeepsThePeak) {
  ResetMemoryPeak();
  // The peak restarts from zero, not from the memory in use at the reset.
  EXPECT_EQ(PeakMemoryMegabytes(), 0.0);
  const double before = CurrentMemoryMegabytes();
  EXPECT_GT(before, 0.0);
  {
    // Filling with 1 writes to the whole block, so its pages are really committed. The bound of 80
    // leaves 16 of the 96 megabytes as slack for other changes in the process.
    std::vector<char> block(std::size_t{96} << 20, 1);
    const double during = CurrentMemoryMegabytes();
    EXPECT_GT(during - before, 80.0);
    EXPECT_GE(PeakMemoryMegabytes(), during);
  }
  // The block is freed by now, but the peak has to remember it.
  EXPECT_GE(PeakMemoryMegabytes(), before + 80.0);
  ResetMemoryPeak();
  EXPECT_EQ(PeakMemoryMegabytes(), 0.0);
}

}  // namespace
}  // namespace quarra::poisson
