#include "engine/core/cloud/OctreeLeafIterator.h"

namespace quarra {

namespace {

int FirstChildFrom(const OctreeChildren* children, int from) {
  if (!children) return 8;
  for (int i = from; i < 8; ++i)
    if (children->child[i]) return i;
  return 8;
}

}  // namespace

OctreeLeafIterator OctreeLeafIterator::Begin(Octree* root) {
  OctreeLeafIterator it;
  if (!root) return it;
  it.Push(root, -1);
  it.Settle();
  return it;
}

void OctreeLeafIterator::Push(Octree* node, int index) {
  if (depth_ == static_cast<int>(stack_.size())) {
    // Deeper than any tree the octree builds: stop rather than overrun.
    QLOG_ERROR("OctreeLeafIterator: tree deeper than {} levels", stack_.size());
    depth_ = 0;
    return;
  }
  stack_[depth_++] = Entry{node, index};
}

// Pops the top entry and pushes the next sibling after it, going up as far as needed;
// false when the walk has ended.
bool OctreeLeafIterator::PopToNextSibling() {
  while (depth_ > 0) {
    const int index = stack_[--depth_].index;
    stack_[depth_] = Entry{};
    if (depth_ == 0) return false;
    OctreeChildren* children = stack_[depth_ - 1].node->Children();
    const int next = FirstChildFrom(children, index + 1);
    if (next < 8) {
      Push(children->child[next], next);
      return depth_ > 0;
    }
  }
  return false;
}

// Descends from the top entry to the first leaf that holds a point.
void OctreeLeafIterator::Settle() {
  while (depth_ > 0) {
    Octree* node = stack_[depth_ - 1].node;
    if (node->IsLeaf()) {
      if (node->content) return;
    } else {
      OctreeChildren* children = node->Children();
      const int first = FirstChildFrom(children, 0);
      if (first < 8) {
        Push(children->child[first], first);
        continue;
      }
    }
    if (!PopToNextSibling()) return;
  }
}

OctreeLeafIterator& OctreeLeafIterator::Next() {
  if (depth_ > 0 && PopToNextSibling()) Settle();
  return *this;
}

bool OctreeLeafIterator::operator==(const OctreeLeafIterator& other) const {
  if (depth_ != other.depth_) return false;
  for (int i = 0; i < depth_; ++i)
    if (!(stack_[i] == other.stack_[i])) return false;
  return true;
}

void AppendLeafPoints(const Octree* root, std::vector<Point*>& out) {
  if (!root) return;
  // At most 7 pending siblings on each of 15 levels.
  std::array<const Octree*, 8 * 16> stack;
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    const Octree* node = stack[--top];
    if (node->IsLeaf()) {
      if (Point* p = node->LeafPoint()) out.push_back(p);
      continue;
    }
    const OctreeChildren* children = node->Children();
    if (!children) continue;
    for (int i = 7; i >= 0; --i)
      if (const Octree* child = children->child[i]) stack[top++] = child;
  }
}

}  // namespace quarra
