/*
 * Flattens the octree into one array in which each depth, and each z slice inside a depth, is
 * contiguous. BuildNodeTable gathers the nodes breadth first, lets SortBySlice put them in their
 * final order, and only then hands out numbers, so numbers and positions agree. The table holds
 * pointers into the tree, so it has to be rebuilt after nodes are added or removed.
 */
#include "engine/reconstruction/poisson/SortedNodeTable.h"

namespace quarra::poisson {

void BuildNodeTable(SortedNodeTable& table, OctNode& root, std::vector<std::int32_t>* oldNumbers) {
  table.depthLevels = root.children ? MaxDepth(root) + 1 : 1;
  table.depthStart.assign(static_cast<std::size_t>(table.depthLevels) + 1, 0);
  table.nodes.clear();
  table.nodes.reserve(static_cast<std::size_t>(CountNodes(root)));
  // Breadth first: the children of every node of the previous depth, in its order.
  table.nodes.push_back(&root);
  table.depthStart[0] = 0;
  table.depthStart[1] = 1;
  for (int d = 1; d < table.depthLevels; ++d) {
    const int begin = table.depthStart[static_cast<std::size_t>(d) - 1];
    const int end = table.depthStart[static_cast<std::size_t>(d)];
    for (int i = begin; i < end; ++i) {
      OctNode* n = table.nodes[static_cast<std::size_t>(i)];
      if (!n->children) continue;
      for (int c = 0; c < 8; ++c) table.nodes.push_back(&n->children[c]);
    }
    table.depthStart[static_cast<std::size_t>(d) + 1] = static_cast<std::int32_t>(table.nodes.size());
  }
  SortBySlice(table, root);
  // The old numbers must be read before the loop below overwrites them; entry i belongs to the
  // node now at position i.
  if (oldNumbers) {
    oldNumbers->resize(table.nodes.size());
    for (std::size_t i = 0; i < table.nodes.size(); ++i) (*oldNumbers)[i] = table.nodes[i]->nodeNumber;
  }
  for (std::size_t i = 0; i < table.nodes.size(); ++i) table.nodes[i]->nodeNumber = static_cast<std::int32_t>(i);
}

void SortBySlice(SortedNodeTable& table, OctNode& root) {
  const int levels = table.depthLevels;
  table.sliceOffsets.assign(static_cast<std::size_t>(levels), {});
  for (int d = 0; d < levels; ++d) {
    std::vector<std::int32_t>& offsets = table.sliceOffsets[static_cast<std::size_t>(d)];
    // The entry past the last slice keeps a count of 0, so the prefix sum turns it into the
    // depth's node count. A full depth 1 counts {4, 4, 0} and becomes {0, 4, 8}.
    offsets.assign((static_cast<std::size_t>(1) << d) + 1, 0);
    for (int i = table.DepthBegin(d); i < table.DepthEnd(d); ++i)
      ++offsets[static_cast<std::size_t>(table.nodes[static_cast<std::size_t>(i)]->Offset(2))];
    // Exclusive prefix sums: entry z becomes the first position of slice z.
    std::int32_t sum = 0;
    for (std::int32_t& v : offsets) {
      const std::int32_t count = v;
      v = sum;
      sum += count;
    }
  }
  // The walk follows the tree's own links, so nodes may be overwritten on the way. Each slot is
  // the next free position of its slice; the depth 1 example ends at {4, 8, 8}.
  for (OctNode* n = NextNode(&root, nullptr); n; n = NextNode(&root, n)) {
    const int d = n->Depth();
    std::int32_t& slot = table.sliceOffsets[static_cast<std::size_t>(d)][static_cast<std::size_t>(n->Offset(2))];
    table.nodes[static_cast<std::size_t>(table.DepthBegin(d) + slot)] = n;
    ++slot;
  }
  // Each slot now holds the start of the next slice: shift back by one.
  for (int d = 0; d < levels; ++d) {
    std::vector<std::int32_t>& offsets = table.sliceOffsets[static_cast<std::size_t>(d)];
    for (std::size_t z = offsets.size() - 1; z > 0; --z) offsets[z] = offsets[z - 1];
    offsets[0] = 0;
  }
}

}  // namespace quarra::poisson
