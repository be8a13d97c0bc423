#pragma once
// Walks the leaves of an octree that hold a point, depth first in child-index order,
// without building a list: the order of PtCloud::GetPoints.
#include <array>
#include <vector>

#include "engine/core/cloud/Octree.h"

namespace quarra {

class OctreeLeafIterator {
 public:
  OctreeLeafIterator() = default;  // the end
  static OctreeLeafIterator Begin(Octree* root);
  static OctreeLeafIterator End() { return {}; }

  OctreeLeafIterator& Next();
  OctreeLeafIterator& operator++() { return Next(); }
  Point* Current() const { return depth_ > 0 ? stack_[depth_ - 1].node->LeafPoint() : nullptr; }
  Point* operator*() const { return Current(); }
  bool operator==(const OctreeLeafIterator& other) const;

 private:
  struct Entry {
    Octree* node = nullptr;
    int index = -1;  // the node's index in its parent's child array
    bool operator==(const Entry&) const = default;
  };
  void Push(Octree* node, int index);
  bool PopToNextSibling();
  void Settle();

  // A root of at most 16384 cells has 15 levels.
  std::array<Entry, 16> stack_{};
  int depth_ = 0;
};

// Appends the points of the leaves below `root` in the iterator's order, without its
// per-step bookkeeping.
void AppendLeafPoints(const Octree* root, std::vector<Point*>& out);

}  // namespace quarra
