/*
 * Builds, numbers and walks the octree, with depth and offsets packed into one key per node.
 * initChildren takes 8 nodes from the allocator or the heap according to useNodeAllocator, and the
 * destructor consults the same flag to decide whether to delete them. The flag must therefore have
 * the same value at both times, unless the child links were cleared first. The walks rely on
 * siblings lying next to each other in memory.
 */
#include "engine/reconstruction/poisson/OctNode.h"

#include <algorithm>
#include <new>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"

namespace quarra::poisson {
namespace {
// Every thread counts from its own 0, so nodes made by different threads can carry equal numbers
// until they are renumbered.
thread_local std::int32_t tNodeCounter = 0;
}  // namespace

std::int32_t NextNodeNumber() { return tNodeCounter++; }
void SetNodeCounter(std::int32_t value) { tNodeCounter = value; }
std::int32_t NodeCounter() { return tNodeCounter; }

OctNode::~OctNode() {
  // On the heap path this runs the children's destructors in turn and so frees the whole subtree.
  if (!useNodeAllocator.load(std::memory_order_relaxed)) delete[] children;
  parent = nullptr;
  children = nullptr;
}

void OctNode::DepthAndOffset(int& depth, int offset[3]) const {
  depth = Depth();
  for (int a = 0; a < 3; ++a) offset[a] = Offset(a);
}

void OctNode::SetDepthAndOffset(int depth, const int offset[3]) {
  // Depth 3 with offsets (5, 0, 0) packs to 3 + 5 * 32 = 163. The masks cut offsets to 19 bits,
  // enough for every cell down to depth 19.
  packedKey = (static_cast<std::uint64_t>(depth) & kDepthMask) |
              ((static_cast<std::uint64_t>(offset[0]) & kOffsetMask) << kOffsetShiftX) |
              ((static_cast<std::uint64_t>(offset[1]) & kOffsetMask) << kOffsetShiftY) |
              ((static_cast<std::uint64_t>(offset[2]) & kOffsetMask) << kOffsetShiftZ);
}

void OctNode::CentreAndWidth(double centre[3], double& width) const {
  const int d = Depth();
  width = 1.0 / static_cast<double>(1 << d);
  // At depth 2 the width is 0.25, and offset 1 gives the centre 1.5 * 0.25 = 0.375.
  for (int a = 0; a < 3; ++a) centre[a] = (Offset(a) + 0.5) * width;
}

int OctNode::initChildren() {
  OctNode* fresh = nullptr;
  if (useNodeAllocator.load(std::memory_order_relaxed)) {
    fresh = nodeAllocator.NewElements(8);
  } else {
    delete[] children;
    children = nullptr;
    fresh = new (std::nothrow) OctNode[8];
  }
  if (!fresh) {
    ConsoleErr("Failed to initialize children in OctNode::initChildren\n");
    return 0;
  }
  children = fresh;
  int depth = 0, offset[3] = {0, 0, 0};
  DepthAndOffset(depth, offset);
  for (int c = 0; c < 8; ++c) {
    OctNode& child = children[c];
    child.parent = this;
    child.children = nullptr;
    // Each offset doubles and takes the child's bit: child 5 (x = z = 1) of a node at (1, 0, 2)
    // lies at (3, 0, 5).
    const int o[3] = {2 * offset[0] + (c & 1), 2 * offset[1] + ((c >> 1) & 1), 2 * offset[2] + ((c >> 2) & 1)};
    child.SetDepthAndOffset(depth + 1, o);
    child.nodeNumber = NextNodeNumber();
  }
  return 1;
}

int MaxDepth(const OctNode& node) {
  if (!node.children) return 0;
  int deepest = 0;
  for (int c = 0; c < 8; ++c) deepest = std::max(deepest, MaxDepth(node.children[c]));
  return deepest + 1;
}

std::int64_t CountNodes(const OctNode& node) {
  std::int64_t count = 1;
  if (node.children)
    for (int c = 0; c < 8; ++c) count += CountNodes(node.children[c]);
  return count;
}

// Existing children are kept and only missing ones are made. A failure stops at once and leaves
// the subtree partly split.
bool SplitToDepth(OctNode& node, int levels) {
  if (levels <= 0) return true;
  if (!node.children && !node.initChildren()) return false;
  for (int c = 0; c < 8; ++c)
    if (!SplitToDepth(node.children[c], levels - 1)) return false;
  return true;
}

OctNode* NextBranch(const OctNode* root, OctNode* node) {
  while (node && node != root) {
    if (!node->parent) return nullptr;
    // Siblings are contiguous, so the next one is a pointer step away; after child 7 the walk
    // climbs until an ancestor has a next sibling or root is reached.
    if (node->ChildIndex() != 7) return node + 1;
    node = node->parent;
  }
  return nullptr;
}

OctNode* NextNode(const OctNode* root, OctNode* node) {
  if (!node) return const_cast<OctNode*>(root);
  if (node->children) return node->children;
  return NextBranch(root, node);
}

bool IsInset(const OctNode& node) {
  const int d = node.Depth();
  if (d < 2) return false;
  // At depth 4 this gives o = 3 and r = 16, so offsets 3 to 12 pass on each axis; at depth 2 it
  // gives 0 and every node passes.
  const int o = (1 << (d - 2)) - 1;
  const int r = 1 << d;
  for (int a = 0; a < 3; ++a) {
    const int v = node.Offset(a);
    if (v < o || v >= r - o) return false;
  }
  return true;
}

}  // namespace quarra::poisson
