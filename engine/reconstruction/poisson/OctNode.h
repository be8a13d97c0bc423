#pragma once
// One node of the reconstruction's adaptive octree over the unit cube, and the tree
// walks the rest of the reconstruction uses. A node of depth d with offsets (i, j, k)
// covers [i, i+1) x [j, j+1) x [k, k+1) / 2^d. Its 8 children lie contiguously in
// child order c = x + 2y + 4z.
#include <cstdint>

namespace quarra::poisson {

struct OctNode {
  // Bits 0-4 depth, 5-23 x offset, 24-42 y offset, 43-61 z offset.
  std::uint64_t packedKey = 0;
  OctNode* parent = nullptr;
  OctNode* children = nullptr;
  // Index into every per-node array of the run; equals the node's position in the
  // sorted node table after each rebuild of it.
  std::int32_t nodeNumber = -1;

  static constexpr int kDepthBits = 5;
  static constexpr int kOffsetBits = 19;
  static constexpr std::uint64_t kDepthMask = 0x1f;
  static constexpr std::uint64_t kOffsetMask = 0x7ffff;
  static constexpr int kOffsetShiftX = kDepthBits;
  static constexpr int kOffsetShiftY = kOffsetShiftX + kOffsetBits;
  static constexpr int kOffsetShiftZ = kOffsetShiftY + kOffsetBits;

  OctNode() = default;
  OctNode(const OctNode&) = delete;
  OctNode& operator=(const OctNode&) = delete;
  // Clears the links; without the node allocator in use also destroys the children.
  ~OctNode();

  int Depth() const { return static_cast<int>(packedKey & kDepthMask); }
  void DepthAndOffset(int& depth, int offset[3]) const;
  int Offset(int axis) const {
    return static_cast<int>((packedKey >> (kOffsetShiftX + kOffsetBits * axis)) & kOffsetMask);
  }
  void SetDepthAndOffset(int depth, const int offset[3]);
  // Centre and width of the node's cell.
  void CentreAndWidth(double centre[3], double& width) const;
  // Position of this node among its parent's children (0 for the root).
  int ChildIndex() const { return parent ? static_cast<int>(this - parent->children) : 0; }

  // Gives the node 8 children numbered from this thread's counter: from the node
  // allocator while useNodeAllocator is set (old children are left to it), else from the
  // heap (old children destroyed first). 1 on success; 0 with an error line when no
  // storage can be had, the node keeping no children.
  int initChildren();
};
static_assert(sizeof(OctNode) == 32, "nodes are 32-byte records");

// The calling thread's node counter: new nodes take its value, post-increment.
std::int32_t NextNodeNumber();
void SetNodeCounter(std::int32_t value);
std::int32_t NodeCounter();

// 0 for a leaf, else 1 + the largest value of the children.
int MaxDepth(const OctNode& node);
// The node and all its descendants.
std::int64_t CountNodes(const OctNode& node);
// Completes the subtree to n further levels. False when a child allocation failed.
bool SplitToDepth(OctNode& node, int levels);
// The next node after `node`'s subtree in pre-order within `root`'s subtree.
OctNode* NextBranch(const OctNode* root, OctNode* node);
// The next node in pre-order (children in child order) within `root`'s subtree;
// null at its end. Start with the root itself.
OctNode* NextNode(const OctNode* root, OctNode* node);
// Interior test: every offset in [2^(d-2) - 1, 2^d - 2^(d-2) + 1); never at depths 0, 1.
bool IsInset(const OctNode& node);

}  // namespace quarra::poisson
