#include "engine/core/cloud/Octree.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quarra {

const std::array<std::array<std::uint8_t, 8>, 8> ChildVisitOrder = {{
    {0, 1, 2, 4, 3, 5, 6, 7},
    {1, 5, 3, 0, 7, 4, 2, 6},
    {2, 0, 3, 6, 1, 7, 4, 5},
    {3, 1, 2, 7, 0, 5, 6, 4},
    {4, 5, 0, 6, 1, 2, 7, 3},
    {5, 7, 4, 1, 3, 6, 0, 2},
    {6, 4, 2, 7, 3, 5, 0, 1},
    {7, 3, 6, 5, 4, 1, 2, 0},
}};

namespace {

constexpr int kMinCoord = std::numeric_limits<std::int16_t>::min();
constexpr int kMaxCoord = std::numeric_limits<std::int16_t>::max();

int Corner(const Octree& node, int axis) { return axis == 0 ? node.x : axis == 1 ? node.y : node.z; }

void SetChildGeometry(Octree& child, const Octree& parent, int index) {
  const int half = parent.size / 2;
  child.x = static_cast<std::int16_t>(parent.x + ((index & 1) ? half : 0));
  child.y = static_cast<std::int16_t>(parent.y + ((index & 2) ? half : 0));
  child.z = static_cast<std::int16_t>(parent.z + ((index & 4) ? half : 0));
  child.size = static_cast<std::int16_t>(half);
  child.content = nullptr;
}

// A leaf without point, or an inner node without any child.
bool IsEmpty(const Octree& node) {
  if (node.IsLeaf()) return node.content == nullptr;
  const OctreeChildren* children = node.Children();
  if (!children) return true;
  for (const Octree* c : children->child)
    if (c) return false;
  return true;
}

// Frees child `index` of `node` when it is empty, then the child array when no child
// is left. The node itself stays.
void PruneChild(Octree& node, int index, OctreeContext& context) {
  OctreeChildren* children = node.Children();
  if (!children) return;
  Octree* child = children->child[index];
  if (!child || !IsEmpty(*child)) return;
  context.ForgetInsertPath();
  if (!child->IsLeaf() && child->Children()) context.Children().Free(child->Children());
  context.Cells().Free(child);
  children->child[index] = nullptr;
  if (IsEmpty(node)) {
    context.Children().Free(children);
    node.content = nullptr;
  }
}

// Where the root ends up once it covers `cell`; false when that takes it beyond
// the largest root or outside 16-bit corners.
bool GrowthFits(const Octree& root, const OctreeCell& cell) {
  int corner[3] = {root.x, root.y, root.z};
  int size = root.size;
  for (;;) {
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside &= corner[a] <= cell[a] && cell[a] < corner[a] + size;
    if (inside) return true;
    if (size >= kOctreeMaxRootSize) return false;
    for (int a = 0; a < 3; ++a) {
      if (cell[a] < corner[a]) corner[a] -= size;
      if (corner[a] < kMinCoord || corner[a] + 2 * size > kMaxCoord + 1) return false;
    }
    size *= 2;
  }
}

// The child of a node that holds the cell, for a cell inside the node.
int ChildIndex(const Octree& node, const OctreeCell& cell) {
  const int half = node.size / 2;
  return (cell[0] >= node.x + half ? 1 : 0) | (cell[1] >= node.y + half ? 2 : 0) | (cell[2] >= node.z + half ? 4 : 0);
}

bool Contains(const Octree& node, const OctreeCell& cell) {
  // One unsigned comparison per axis: a cell below the corner wraps to a large offset.
  const auto size = static_cast<unsigned>(node.size);
  return static_cast<unsigned>(cell[0] - node.x) < size && static_cast<unsigned>(cell[1] - node.y) < size &&
         static_cast<unsigned>(cell[2] - node.z) < size;
}

// `depth`: the node's level below the root, where the path records it.
Point* InsertBelow(Octree& node, const OctreeCell& cell, Point* point, OctreeContext& context,
                   OctreeInsertSlot& slot, int depth) {
  OctreeContext::InsertPath& path = context.LastInsertPath();
  path.nodes[static_cast<std::size_t>(depth)] = &node;
  path.depth = depth + 1;
  if (node.IsLeaf()) {
    slot.leaf = reinterpret_cast<Point**>(&node.content);
    if (Point* held = node.LeafPoint()) {
      held->Merge(*point);
      return held;
    }
    node.content = point;
    return point;
  }
  OctreeChildren* children = node.Children();
  const bool newArray = children == nullptr;
  if (newArray) {
    children = context.Children().Allocate();
    if (!children) {
      QLOG_ERROR("failed to allocate octree children");
      return nullptr;
    }
    node.content = children;
  }
  const int index = ChildIndex(node, cell);
  if (!children->child[index]) {
    Octree* child = context.Cells().Allocate();
    if (!child) {
      QLOG_ERROR("failed to allocate octree child");
      if (newArray) {
        context.Children().Free(children);
        node.content = nullptr;
      }
      return nullptr;
    }
    SetChildGeometry(*child, node, index);
    children->child[index] = child;
  }
  if (node.size == 2) {
    slot.parent = children;
    slot.index = index;
  }
  Point* result = InsertBelow(*children->child[index], cell, point, context, slot, depth + 1);
  if (!result) PruneChild(node, index, context);  // what this attempt made goes again
  return result;
}

struct SearchState {
  OctreeQuery& query;
  const OctreeContext& context;
  float p[3];  // query centre in cells, unfloored
  float r;     // search radius in whole cells
};

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Sphere (mode 1) and cylinder (mode 2) searches; NearestBelow does mode 0.
bool SearchNode(const Octree& node, SearchState& s) {
  OctreeQuery& q = s.query;
  if (q.count >= kOctreeMaxFound) return false;
  if (q.mode != 2) {
    for (int a = 0; a < 3; ++a) {
      const float corner = static_cast<float>(Corner(node, a));
      if (corner > s.p[a] + s.r || s.p[a] - s.r >= corner + node.size) return false;
    }
  }
  const float cellSize = s.context.CellSize();
  const float h = node.size * 0.5f;
  const float m = cellSize * h * 1.7320508f + q.radius;
  const float d[3] = {(node.x + h) * cellSize - q.centre.x, (node.y + h) * cellSize - q.centre.y,
                      (node.z + h) * cellSize - q.centre.z};
  const float n[3] = {q.centre.nx, q.centre.ny, q.centre.nz};
  const float d2 = Dot(d, d);
  if (q.mode != 2) {
    if (d2 > m * m) return false;
  } else {
    const float dn = Dot(d, n);
    if (d2 - dn * dn > m * m) return false;
  }

  if (node.IsLeaf()) {
    Point* pt = node.LeafPoint();
    if (!pt) return false;
    const float e[3] = {pt->x - q.centre.x, pt->y - q.centre.y, pt->z - q.centre.z};
    const float e2 = Dot(e, e);
    if (q.mode != 2) {
      if (q.squaredRadius < e2) return false;
    } else {
      const float en = Dot(e, n);
      if (!(q.squaredRadius > e2 - en * en)) return false;
    }
    q.found[q.count++] = pt;
    return true;
  }

  const OctreeChildren* children = node.Children();
  if (!children) return false;
  bool any = false;
  for (const Octree* child : children->child)
    if (child) any |= SearchNode(*child, s);
  return any;
}

// Whether the node's box comes within the search radius, with a quarter cell to spare
// for rounding: the box cuts far more of the flat nodes of a scanned surface than the
// node's bounding sphere would, and never a node that holds a point within the radius.
inline bool WithinReach(const Octree& node, const SearchState& s) {
  const float reach = s.query.radius * s.context.InverseCellSize() + 0.25f;
  float gap2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float low = static_cast<float>(Corner(node, a));
    float g = low - s.p[a];
    if (!(g > 0.0f)) {
      g = s.p[a] - (low + static_cast<float>(node.size));
      if (!(g > 0.0f)) g = 0.0f;
    }
    gap2 += g * g;
  }
  return !(gap2 > reach * reach);
}

// A leaf within reach: its point becomes the nearest when it is at least as near.
inline bool TakeLeaf(const Octree& leaf, SearchState& s) {
  Point* pt = leaf.LeafPoint();
  if (!pt) return false;
  OctreeQuery& q = s.query;
  const float e[3] = {pt->x - q.centre.x, pt->y - q.centre.y, pt->z - q.centre.z};
  const float e2 = Dot(e, e);
  if (q.squaredRadius < e2) return false;
  q.nearest = pt;
  q.radius = std::sqrt(e2);
  q.squaredRadius = e2;
  s.r = std::ceil(q.radius * s.context.InverseCellSize());
  return true;
}

// Below a node within reach; each child is tested just before it is visited, with
// the radius as it stands then.
bool NearestInside(const Octree& node, SearchState& s) {
  if (node.IsLeaf()) return TakeLeaf(node, s);
  const OctreeChildren* children = node.Children();
  if (!children) return false;
  const float half = node.size / 2;
  const int octant = (s.p[0] > node.x + half ? 1 : 0) | (s.p[1] > node.y + half ? 2 : 0) |
                     (s.p[2] > node.z + half ? 4 : 0);
  bool any = false;
  for (std::uint8_t i : ChildVisitOrder[octant]) {
    const Octree* child = children->child[i];
    if (!child || !WithinReach(*child, s)) continue;
    any |= child->IsLeaf() ? TakeLeaf(*child, s) : NearestInside(*child, s);
  }
  return any;
}

// Nearest point below `node`: children nearest the query's octant first, and a point
// as near as the best so far replaces it. Nodes beyond reach are passed
// over (WithinReach).
bool NearestBelow(const Octree& node, SearchState& s) { return WithinReach(node, s) && NearestInside(node, s); }

}  // namespace

OctreeContext::OctreeContext(float cellSize, PoolHeap* heap)
    : cellSize_(cellSize),
      inverseCellSize_(1.0f / cellSize),
      cells_("cells", heap),
      children_("children", heap) {
  if (!(cellSize > 0.0f) || !std::isfinite(inverseCellSize_))
    QLOG_ERROR("Octree: cell size {} is not a positive length; no point will be stored", cellSize);
}

bool OctreeContext::CellOf(const Point& point, OctreeCell& cell) const {
  const float pos[3] = {point.x, point.y, point.z};
  for (int a = 0; a < 3; ++a) {
    const float c = std::floor(pos[a] * inverseCellSize_);
    if (!(c >= kMinCoord && c <= kMaxCoord)) return false;  // also NaN and infinities
    cell[a] = static_cast<int>(c);
  }
  return true;
}

void OctreeContext::Reset() {
  // Blocks go back to their heap from any thread, so a context with a heap of its own
  // is emptied too rather than holding its nodes until it is destroyed.
  cells_.Reset();
  children_.Reset();
  ForgetInsertPath();
}

void OctreeContext::Recycle() {
  cells_.Recycle();
  children_.Recycle();
  ForgetInsertPath();
}

Octree::Classification Octree::Classify(const Octree& node, const OctreeCell& cell) {
  Classification c;
  int below = 0, index = 0;
  bool inside = true;
  const int half = node.size / 2;
  for (int a = 0; a < 3; ++a) {
    const int corner = Corner(node, a);
    if (cell[a] < corner) below |= 1 << a;
    if (cell[a] < corner || cell[a] >= corner + node.size) inside = false;
    if (cell[a] >= corner + half) index |= 1 << a;
  }
  c.inside = inside;
  c.index = inside ? index : below;
  return c;
}

bool Octree::CreateParent(Octree* root, int index, OctreeContext& context) {
  if (root->size >= kOctreeMaxRootSize) {
    QLOG_ERROR("Octree: [BUG] {} {} Max depth reached. Either (i) increase the leaf size or (ii) change IntegraType",
               root->size, root->size);
    return false;
  }
  Octree* former = context.Cells().Allocate();
  if (!former) {
    QLOG_ERROR("failed to allocate octree cell");
    return false;
  }
  OctreeChildren* children = context.Children().Allocate();
  if (!children) {
    context.Cells().Free(former);
    QLOG_ERROR("failed to allocate octree children");
    return false;
  }
  context.ForgetInsertPath();  // the root's former content moved one level down
  *former = *root;
  const int size = root->size;
  root->size = static_cast<std::int16_t>(size * 2);
  std::memset(children, 0, sizeof *children);
  children->child[index] = former;
  root->content = children;
  if (index & 1) root->x = static_cast<std::int16_t>(root->x - size);
  if (index & 2) root->y = static_cast<std::int16_t>(root->y - size);
  if (index & 4) root->z = static_cast<std::int16_t>(root->z - size);
  return true;
}

Point* Octree::Insert(Octree* root, Point* point, OctreeContext& context, OctreeInsertSlot& slot) {
  slot = OctreeInsertSlot{};
  if (!root || !point) return nullptr;
  OctreeCell cell;
  if (!context.CellOf(*point, cell)) {
    QLOG_ERROR("Octree::Insert: point ({}, {}, {}) has no cell within 16-bit coordinates",
               point->x, point->y, point->z);
    return nullptr;
  }
  return Insert(root, cell, point, context, slot);
}

Point* Octree::Insert(Octree* root, const OctreeCell& cell, Point* point, OctreeContext& context,
                      OctreeInsertSlot& slot) {
  slot = OctreeInsertSlot{};
  if (!root || !point) return nullptr;
  Classification c;
  c.inside = Contains(*root, cell);
  if (!c.inside) c = Classify(*root, cell);
  if (!c.inside && !GrowthFits(*root, cell)) {
    // The same line as a growth that reaches the largest root: the point cannot be held.
    QLOG_ERROR("Octree: [BUG] {} {} Max depth reached. Either (i) increase the leaf size or (ii) change IntegraType",
               root->size, kOctreeMaxRootSize);
    return nullptr;
  }
  while (!c.inside) {
    if (!CreateParent(root, c.index, context)) return nullptr;
    c = Classify(*root, cell);
  }
  // The nodes of the last path that hold the cell are the first nodes of this one.
  OctreeContext::InsertPath& path = context.LastInsertPath();
  int start = 0;
  if (path.depth > 0 && path.nodes[0] == root) {
    start = path.depth - 1;
    while (start > 0 && !Contains(*path.nodes[static_cast<std::size_t>(start)], cell)) --start;
  }
  Octree& from = start > 0 ? *path.nodes[static_cast<std::size_t>(start)] : *root;
  if (start > 0 && from.IsLeaf()) {
    // The descent would have named the leaf's 2-cell parent on the way.
    Octree& parent = *path.nodes[static_cast<std::size_t>(start - 1)];
    slot.parent = parent.Children();
    slot.index = ChildIndex(parent, cell);
  }
  Point* held = InsertBelow(from, cell, point, context, slot, start);
  if (!held) context.ForgetInsertPath();
  return held;
}

bool Octree::Remove(Octree* node, const Point* point, OctreeContext& context) {
  if (!node || !point) return false;
  context.ForgetInsertPath();
  if (node->IsLeaf()) {
    if (node->content != point) return false;
    node->content = nullptr;
    return true;
  }
  OctreeCell cell;
  const bool hasCell = context.CellOf(*point, cell);
  const Classification c = hasCell ? Classify(*node, cell) : Classification{};
  OctreeChildren* children = node->Children();
  if (hasCell && c.inside && !children) QLOG_ERROR("Octree::Remove: [BUG] target cell doesn't have children");
  if (!hasCell || !c.inside || !children || !children->child[c.index]) {
    QLOG_ERROR("Octree: delete points failed");
    return false;
  }
  const bool removed = Remove(children->child[c.index], point, context);
  PruneChild(*node, c.index, context);
  return removed;
}

// Whether no point outside the node can be as near as the query's radius: the ball
// of the radius lies inside the node with a cell to spare, or leaves it only through
// faces of the root, beyond which there are no points.
bool HoldsBall(const Octree& node, const Octree& root, const SearchState& s) {
  const float r = s.query.radius * s.context.InverseCellSize() + 1.0f;
  for (int a = 0; a < 3; ++a) {
    const int low = Corner(node, a), rootLow = Corner(root, a);
    if (!(s.p[a] - r > static_cast<float>(low) || low == rootLow)) return false;
    if (!(s.p[a] + r < static_cast<float>(low + node.size) || low + node.size == rootLow + root.size)) return false;
  }
  return true;
}

// The nearest point as the search from the root finds it, ties included, but first
// within the deepest node on the way to the query's cell: once the ball of the best
// distance fits inside one ancestor, that ancestor is the only part of the tree left
// to search. Its points are visited in the order the search from the root visits them.
bool SearchNearest(const Octree& root, SearchState& s) {
  std::array<const Octree*, 15> path;
  int depth = 0;
  path[depth++] = &root;
  OctreeCell cell;
  for (int a = 0; a < 3; ++a) {
    const float c = std::floor(s.p[a]);
    if (!(c >= kMinCoord && c <= kMaxCoord)) return NearestBelow(root, s);
    cell[a] = static_cast<int>(c);
  }
  if (!Octree::Classify(root, cell).inside) return NearestBelow(root, s);
  for (const Octree* node = &root; !node->IsLeaf() && depth < static_cast<int>(path.size());) {
    const OctreeChildren* children = node->Children();
    if (!children) break;
    node = children->child[ChildIndex(*node, cell)];
    if (!node) break;
    path[depth++] = node;
  }
  int level = depth - 1;
  bool any = NearestBelow(*path[level], s);
  if (level == 0 || HoldsBall(*path[level], root, s)) return any;
  while (--level > 0 && !HoldsBall(*path[level], root, s)) {
  }
  return NearestBelow(*path[level], s) || any;
}

bool Octree::Search(const Octree* root, OctreeQuery& query, const OctreeContext& context) {
  if (!root) return false;
  const float inv = context.InverseCellSize();
  SearchState s{query,
                context,
                {query.centre.x * inv, query.centre.y * inv, query.centre.z * inv},
                std::ceil(query.radius * inv)};
  return query.mode == 0 ? SearchNearest(*root, s) : SearchNode(*root, s);
}

}  // namespace quarra
