#pragma once
// The spatial index of a point cloud: space cut into cubic cells of a fixed edge,
// one point per occupied leaf, coincident points merged into the point already
// there. The root grows upward when a point falls outside it, so a cloud needs no
// bounds in advance. Nodes and child arrays come from block pools of the context;
// nothing here locks, the owning cloud serialises every call.
#include <array>
#include <cstdint>

#include "engine/core/util/Log.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/geometry/Point.h"

namespace quarra {

struct Octree;
class OctreeContext;
struct OctreeQuery;
struct OctreeInsertSlot;

struct OctreeChildren {
  Octree* child[8];
};
static_assert(sizeof(OctreeChildren) == 64);

// Cell coordinates: position times the inverse cell size, floored.
using OctreeCell = std::array<int, 3>;

// Upper bound on the root's edge, in cells: every node corner stays within 16 bits.
inline constexpr int kOctreeMaxRootSize = 16384;
// Upper bound on the results of a sphere or cylinder search.
inline constexpr int kOctreeMaxFound = 1024;

struct Octree {
  std::int16_t x = 0, y = 0, z = 0;  // lower corner, in cells
  std::int16_t size = 0;             // edge in cells, a power of two; 1 is a leaf
  void* content = nullptr;           // leaf: Point*; inner node: OctreeChildren*

  bool IsLeaf() const { return size == 1; }
  Point* LeafPoint() const { return IsLeaf() ? static_cast<Point*>(content) : nullptr; }
  OctreeChildren* Children() const {
    return IsLeaf() ? nullptr : static_cast<OctreeChildren*>(content);
  }

  struct Classification {
    int index = 0;
    bool inside = false;
  };
  // Inside: the child index (a bit per axis in the upper half). Outside: the bits of
  // the axes on which the cell lies below the corner.
  static Classification Classify(const Octree& node, const OctreeCell& cell);

  // Merges into an occupied leaf and returns the held point, or stores `point` (the
  // caller's temporary copy) in a new leaf and returns it; the caller then stores the
  // point for good and writes its address through `slot.leaf`. Null when the tree
  // refuses the point; the tree is then as before, apart from a root that grew.
  static Point* Insert(Octree* root, Point* point, OctreeContext& context,
                       OctreeInsertSlot& slot);
  // The same for a point whose cell the caller has (OctreeContext::CellOf).
  static Point* Insert(Octree* root, const OctreeCell& cell, Point* point, OctreeContext& context,
                       OctreeInsertSlot& slot);
  // Doubles the root towards the octant `index` names.
  static bool CreateParent(Octree* root, int index, OctreeContext& context);
  // Removes this very point and frees the branch it leaves empty (never the root).
  static bool Remove(Octree* node, const Point* point, OctreeContext& context);
  // True when anything was found or improved.
  static bool Search(const Octree* root, OctreeQuery& query, const OctreeContext& context);

  // Depth first from the root; the callback says whether to descend into a node, and
  // child 0 is visited next.
  template <typename Callback>
  static void Traverse(Octree* root, Callback&& callback);
};
static_assert(sizeof(Octree) == 16, "octree nodes are kept by the million");

class OctreeContext {
 public:
  explicit OctreeContext(float cellSize, PoolHeap* heap = nullptr);
  OctreeContext(const OctreeContext&) = delete;
  OctreeContext& operator=(const OctreeContext&) = delete;

  float CellSize() const { return cellSize_; }
  float InverseCellSize() const { return inverseCellSize_; }
  TMemoryPool<Octree>& Cells() { return cells_; }
  TMemoryPool<OctreeChildren>& Children() { return children_; }

  // The point's cell; false for a non-finite position or a cell beyond 16 bits.
  bool CellOf(const Point& point, OctreeCell& cell) const;

  // Returns every node and child array to the pools' heaps.
  void Reset();
  // Frees every node and child array but keeps the pools' blocks for the next tree.
  void Recycle();

  // The nodes the last insert went through, root first. Points arrive in runs of
  // neighbours, so the next insert starts from the deepest of them that holds its
  // cell instead of from the root; the tree it builds is the same. Forgotten whenever
  // a node may have gone or the root grew.
  struct InsertPath {
    std::array<Octree*, 15> nodes{};  // a root of at most 16384 cells has 15 levels
    int depth = 0;
  };
  static_assert(kOctreeMaxRootSize == 1 << 14, "one path entry per level");
  InsertPath& LastInsertPath() { return path_; }
  void ForgetInsertPath() { path_.depth = 0; }

 private:
  float cellSize_;
  float inverseCellSize_;
  TMemoryPool<Octree> cells_;
  TMemoryPool<OctreeChildren> children_;
  InsertPath path_;
};

// Search record, filled by the caller.
struct OctreeQuery {
  Point centre;               // position; in cylinder mode its normal is the axis
  float radius = 0.0f;        // world units; nearest mode shrinks it to the best distance
  std::int32_t mode = 0;      // 0 nearest, 1 sphere, 2 infinite cylinder
  float squaredRadius = 0.0f; // radius², set by the caller
  Point* nearest = nullptr;   // mode 0: unchanged when nothing lies within the radius
  std::int32_t count = 0;     // modes 1 and 2
  std::array<Point*, kOctreeMaxFound> found{};
};

// What Octree::Insert tells its caller about the leaf it reached.
struct OctreeInsertSlot {
  OctreeChildren* parent = nullptr;  // child array of the leaf's 2-cell parent
  int index = -1;                    // the leaf's index in it
  Point** leaf = nullptr;            // where the leaf keeps its point
};

// Nearest search visits children in this order, by the octant of the query.
extern const std::array<std::array<std::uint8_t, 8>, 8> ChildVisitOrder;


template <typename Callback>
void Octree::Traverse(Octree* root, Callback&& callback) {
  if (!root) return;
  // A depth of at most 15 levels keeps at most 7 pending siblings a level.
  std::array<Octree*, 8 * 16> stack;
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    Octree* node = stack[--top];
    if (!callback(*node) || node->IsLeaf()) continue;
    OctreeChildren* children = node->Children();
    if (!children) {
      QLOG_ERROR("Octree invalid children");
      continue;
    }
    for (int i = 7; i >= 0; --i)
      if (children->child[i] && top < static_cast<int>(stack.size())) stack[top++] = children->child[i];
  }
}

}  // namespace quarra
