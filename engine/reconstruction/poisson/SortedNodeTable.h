#pragma once
// All nodes of the tree ordered by depth, within a depth by z offset, and within a
// z slice in pre-order. After a build every node's number is its position, so per-node
// arrays can be sliced by depth ([depthStart[d], depthStart[d + 1])) and by slice.
#include <cstdint>
#include <vector>

#include "engine/reconstruction/poisson/OctNode.h"

namespace quarra::poisson {

struct SortedNodeTable {
  std::vector<OctNode*> nodes;
  // depthLevels + 1 entries; the last is the node count.
  std::vector<std::int32_t> depthStart;
  std::int32_t depthLevels = 0;
  // Per depth d, 2^d + 1 slice starts relative to depthStart[d]; the last equals the
  // depth's node count.
  std::vector<std::vector<std::int32_t>> sliceOffsets;

  int NodeCount() const { return static_cast<int>(nodes.size()); }
  int DepthBegin(int d) const { return depthStart[static_cast<std::size_t>(d)]; }
  int DepthEnd(int d) const { return depthStart[static_cast<std::size_t>(d) + 1]; }
};

// (Re)builds the table from the root, renumbering every node to its position. When
// oldNumbers is given it receives, per position, the node's previous number.
void BuildNodeTable(SortedNodeTable& table, OctNode& root, std::vector<std::int32_t>* oldNumbers = nullptr);
// Reorders each depth's nodes by z slice (pre-order inside a slice) and fills the
// slice starts; the table must hold every node of the tree grouped by depth.
void SortBySlice(SortedNodeTable& table, OctNode& root);

}  // namespace quarra::poisson
