#pragma once
// Radius and nearest-point queries over a caller-owned array of xyz floats. Inner
// nodes carry the centre and half-diagonal of their points' bounding box, so a query
// drops a whole subtree with one squared-distance test. The tree copies no
// coordinates: results point into the caller's array (index = (p − array) / 3), which
// must stay alive and unmoved while the tree is used. Searches only read the tree, so
// any number of threads may search at once; a build must not overlap a search.
#include <cstdint>
#include <memory>

#include "engine/core/memory/MemoryPool.h"

namespace quarra {

inline constexpr int kKDtreeLeafSize = 7;

// A leaf (count 1 … 7 points) or an inner node (count 0). An inner node whose
// children could not be had has count −1 and holds nothing.
struct KDtreeNode {
  struct Inner {
    float centre[3];
    float radius;       // half the diagonal of the bounding box
    std::int32_t axis;  // 0 x, 1 y, 2 z
    KDtreeNode* left;   // points below centre[axis]
    KDtreeNode* right;
  };
  std::int32_t count = 0;
  union {
    const float* points[kKDtreeLeafSize];
    Inner inner;
  };
  KDtreeNode() : points{} {}
};

struct KDtreeQuery;

class KDtree {
 public:
  // Decides whether a found point may be reported. It may be asked twice about one
  // point in a search.
  struct CompatFunc {
    virtual bool operator()(const float* point) const = 0;
    virtual ~CompatFunc() = default;
  };

  KDtree() = default;
  KDtree(const KDtree&) = delete;
  KDtree& operator=(const KDtree&) = delete;
  ~KDtree() { Release(); }

  // Replaces the tree with one over points[0 … 3·count). With count ≤ 0 the tree
  // stays as it was.
  void Build(const float* points, std::int32_t count);
  // Up to `capacity` points closer than √r2 (strictly), the first met in traversal
  // order, not the nearest. r2 ≤ 0 means the radius of the whole tree.
  std::int32_t SearchRadius(const float query[3], float r2, const float** results,
                            std::int32_t capacity, const CompatFunc* filter = nullptr) const;
  // The first point met at the smallest squared distance below r2, or null.
  const float* SearchNearest(const float query[3], float r2,
                             const CompatFunc* filter = nullptr) const;
  // Frees every node; the tree is empty afterwards.
  void Release();

  bool Empty() const { return root_ == nullptr; }
  // The node layout, for inspection; null before the first build.
  const KDtreeNode* Root() const { return root_; }

 private:
  // Nodes come in blocks of 1,024 and all go at once.
  struct NodePool final : TMemoryPool<KDtreeNode, 1024> {
    NodePool() : TMemoryPool<KDtreeNode, 1024>("kd-tree") {}
  };

  void BuildNode(KDtreeNode* node, const float** run, std::int32_t k);
  static void VisitNode(const KDtreeNode* node, KDtreeQuery& q);
  void Search(KDtreeQuery& q, float r2) const;

  KDtreeNode* root_ = nullptr;
  float rootRadius_ = 0;  // half the diagonal of the bounding box of all points
  std::unique_ptr<NodePool> pool_;  // null before the first build
};

// State of one search.
struct KDtreeQuery {
  const float* query = nullptr;
  const float* best = nullptr;
  float bestDistance = 0;
  float bestDistance2 = 0;
  float radius = 0;
  float radius2 = 0;
  const KDtree::CompatFunc* filter = nullptr;
  const float** results = nullptr;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
};

}  // namespace quarra
