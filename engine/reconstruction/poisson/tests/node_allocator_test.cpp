#include <gtest/gtest.h>

#include <thread>

#include "engine/reconstruction/poisson/NeighborCache.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;

const char* const kTooBig = "[ERROR] Allocator: elements bigger than block-size: 17>16\n";
const char* const kNoBlock = "[ERROR] Failed to allocate memory\n";
const char* const kNoChildren = "Failed to initialize children in OctNode::initChildren\n";

TEST(NodeAllocator, HandsOutContiguousRunsPerBlock) {
  FreshAllocator fresh;
  ConsoleLines console;
  nodeAllocator.SetBlockSize(16);
  EXPECT_EQ(nodeAllocator.NewElements(0), nullptr);
  EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
  OctNode* a = nodeAllocator.NewElements(10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(nodeAllocator.BlockCount(), 1u);
  // Exactly the free count uses the rest of the block.
  OctNode* b = nodeAllocator.NewElements(6);
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(nodeAllocator.BlockCount(), 1u);
  OctNode* c = nodeAllocator.NewElements(12);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(nodeAllocator.BlockCount(), 2u);
  // Four left: a run of 8 starts a new block, the four are never handed out.
  OctNode* d = nodeAllocator.NewElements(8);
  EXPECT_EQ(nodeAllocator.BlockCount(), 3u);
  EXPECT_NE(d, c + 12);
  EXPECT_EQ(nodeAllocator.NewElements(17), nullptr);
  EXPECT_EQ(console.Count(kTooBig), 1);
  EXPECT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(console.lines[0].first, ConsoleStream::Err);
  nodeAllocator.ResetAllocator();
  EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
  EXPECT_EQ(nodeAllocator.BlockSize(), 0);
}

TEST(NodeAllocator, ThreadsDrawFromTheirOwnBlocksAndReleaseOnlyTheirs) {
  FreshAllocator fresh;
  nodeAllocator.SetBlockSize(64);
  OctNode* mine = nodeAllocator.NewElements(8);
  OctNode* theirs = nullptr;
  std::thread([&] { theirs = nodeAllocator.NewElements(8); }).join();
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine + 8);
  EXPECT_EQ(nodeAllocator.BlockCount(), 2u);
  nodeAllocator.ReleaseThreadBlocks();
  EXPECT_EQ(nodeAllocator.BlockCount(), 1u);
  // This thread starts over with a new block.
  EXPECT_NE(nodeAllocator.NewElements(8), nullptr);
  EXPECT_EQ(nodeAllocator.BlockCount(), 2u);
}

TEST(NodeAllocator, ChildrenComeFromBlocksWhileTheFlagIsSet) {
  FreshAllocator fresh;
  nodeAllocator.SetBlockSize(4096);
  useNodeAllocator = true;
  {
    Octree octree;
    ASSERT_TRUE(SplitToDepth(octree.tree, 3));
    EXPECT_EQ(CountNodes(octree.tree), 585);
    EXPECT_EQ(nodeAllocator.BlockCount(), 1u);
    // Siblings of consecutive initChildren calls lie back to back.
    EXPECT_EQ(octree.tree.children[0].children + 8, octree.tree.children[0].children[0].children);
    EXPECT_EQ(NodeCounter(), 585);
  }
  // The octree is gone, the nodes stay with the allocator until it lets them go.
  EXPECT_EQ(nodeAllocator.BlockCount(), 1u);
  nodeAllocator.ReleaseThreadBlocks();
  nodeAllocator.ResetAllocator();
  EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
}

TEST(NodeAllocator, AFailedBlockFailsTheTreeOperationsWithoutEndingTheProcess) {
  FreshAllocator fresh;
  ConsoleLines console;
  nodeAllocator.SetBlockSize(8);  // one initChildren per block
  useNodeAllocator = true;
  Octree octree;
  nodeAllocator.FailBlockAllocationForTesting(2);
  ASSERT_EQ(octree.tree.initChildren(), 1);
  OctNode& child = octree.tree.children[3];
  EXPECT_EQ(child.initChildren(), 0);
  EXPECT_EQ(child.children, nullptr);
  EXPECT_EQ(console.Count(kNoBlock), 1);
  EXPECT_EQ(console.Count(kNoChildren), 1);
  // Further blocks can be had again.
  EXPECT_EQ(child.initChildren(), 1);

  // The callers pass the failure up.
  nodeAllocator.FailBlockAllocationForTesting(1);
  EXPECT_FALSE(SplitToDepth(octree.tree, 3));
  nodeAllocator.FailBlockAllocationForTesting(1);
  NeighborCache cache(3);
  EXPECT_EQ(cache.GetOrCreateNeighbors(&child.children[0]), nullptr);
  ASSERT_TRUE(SplitToDepth(octree.tree, 2));
  // A depth-4 node whose grandparent's neighbours are leaves.
  ASSERT_EQ(octree.tree.children[0].children[0].initChildren(), 1);
  ASSERT_EQ(octree.tree.children[0].children[0].children[0].initChildren(), 1);
  nodeAllocator.FailBlockAllocationForTesting(1);
  std::vector<std::int32_t> map;
  EXPECT_FALSE(octree.RefineNeighborhoods(map));

  nodeAllocator.ReleaseThreadBlocks();
  nodeAllocator.ResetAllocator();
  EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
}

TEST(NodeAllocator, HeapChildrenAreReplacedAndFreedWithTheirParent) {
  FreshAllocator fresh;
  auto root = std::make_unique<OctNode>();
  ASSERT_TRUE(SplitToDepth(*root, 3));
  // A second initChildren replaces the whole subtree below the node.
  ASSERT_EQ(root->children[0].initChildren(), 1);
  EXPECT_EQ(CountNodes(*root), 1 + 8 + 7 * (8 + 64) + 8);
  root.reset();  // frees every level (checked by the address sanitizer build)
}

}  // namespace
}  // namespace quarra::poisson
