#pragma once
// Neighbourhoods of octree nodes at their own depth, cached per depth so that a walk
// over neighbouring nodes rebuilds only what changed. One cache per thread.
#include <array>
#include <vector>

#include "engine/reconstruction/poisson/OctNode.h"

namespace quarra::poisson {

// 27 nodes around a node at its depth, flat index 9 dx + 3 dy + dz for offsets
// -1..+1 stored as 0..2; index 13 is the node itself. Null: no node there.
struct NeighborBox3 {
  std::array<OctNode*, 27> n{};
  OctNode*& at(int x, int y, int z) { return n[static_cast<std::size_t>(9 * x + 3 * y + z)]; }
  OctNode* at(int x, int y, int z) const { return n[static_cast<std::size_t>(9 * x + 3 * y + z)]; }
  void Clear() { n.fill(nullptr); }
};

// 125 nodes, flat index 25 dx + 5 dy + dz for offsets -2..+2; index 62 is the node.
struct NeighborBox5 {
  std::array<OctNode*, 125> n{};
  OctNode*& at(int x, int y, int z) { return n[static_cast<std::size_t>(25 * x + 5 * y + z)]; }
  void Clear() { n.fill(nullptr); }
};

class NeighborCache {
 public:
  NeighborCache() = default;
  explicit NeighborCache(int depth) { Resize(depth); }
  // Empty levels for depths 0..depth (none for a negative depth).
  void Resize(int depth);
  int Depth() const { return static_cast<int>(levels_.size()) - 1; }

  // The node's neighbourhood without creating nodes; the cached level is reused when
  // the node is its centre. Null when the node is deeper than the cache.
  NeighborBox3* GetNeighbors(OctNode* node);
  // The node's neighbourhood with every neighbour inside the unit cube created
  // (parent-level neighbours get children). Null when the node is deeper than the cache
  // or a child allocation failed.
  NeighborBox3* GetOrCreateNeighbors(OctNode* node);
  // The 5x5x5 neighbourhood from the children of the parent's read-only 3x3x3 box.
  void GetNeighbors5(OctNode* node, NeighborBox5& out);
  // The 27 nodes of depth + 1 around the child cell of the cached depth-`depth` centre
  // that contains the position. False when that level has no centre.
  bool ChildNeighborsAt(const double position[3], int depth, NeighborBox3& out) const;

  NeighborBox3& Level(int depth) { return levels_[static_cast<std::size_t>(depth)]; }

 private:
  template <bool kCreate>
  NeighborBox3* Neighbors(OctNode* node);
  std::vector<NeighborBox3> levels_;
};

}  // namespace quarra::poisson
