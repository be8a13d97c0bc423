/*
 * Builds a tree of bounding spheres over point pointers and answers radius and nearest queries
 * with it. Build fills a temporary pointer array, which BuildNode partitions in place at the
 * middle of the widest axis until a run fits in a leaf. Both searches fill a KDtreeQuery and share
 * the recursive VisitNode, which collects hits while the result buffer has room and narrows the
 * best distance as it goes. On an empty tree both return at once.
 */
#include "engine/core/cloud/KDtree.h"

#include <cmath>
#include <memory>
#include <new>
#include <utility>

namespace quarra {
namespace {

struct Box {
  float min[3];
  float max[3];
};

// Needs k ≥ 1, since the box starts as the first point.
Box BoundingBox(const float* const* run, std::int32_t k) {
  Box box{{run[0][0], run[0][1], run[0][2]}, {run[0][0], run[0][1], run[0][2]}};
  for (std::int32_t i = 1; i < k; ++i)
    for (int a = 0; a < 3; ++a) {
      if (run[i][a] < box.min[a]) box.min[a] = run[i][a];
      if (run[i][a] > box.max[a]) box.max[a] = run[i][a];
    }
  return box;
}

float HalfDiagonal(const Box& box) {
  const float dx = box.max[0] - box.min[0];
  const float dy = box.max[1] - box.min[1];
  const float dz = box.max[2] - box.min[2];
  return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Distance2(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void KDtree::Build(const float* points, std::int32_t count) {
  // Tested before Release, so a null array also leaves the existing tree alone.
  if (count <= 0 || !points) return;
  Release();
  pool_.reset(new (std::nothrow) NodePool);
  if (!pool_) return;
  // The old tree is gone by now, so a failure here leaves an empty one. Leaves copy the pointers
  // out of this array, so it can go when the build ends.
  std::unique_ptr<const float*[]> run(new (std::nothrow) const float*[count]);
  if (!run) return;
  for (std::int32_t i = 0; i < count; ++i) run[i] = points + 3 * static_cast<std::size_t>(i);
  rootRadius_ = HalfDiagonal(BoundingBox(run.get(), count));
  root_ = pool_->Allocate();
  if (root_) BuildNode(root_, run.get(), count);
}

void KDtree::BuildNode(KDtreeNode* node, const float** run, std::int32_t k) {
  if (k <= kKDtreeLeafSize) {
    node->count = k;
    for (std::int32_t i = 0; i < k; ++i) node->points[i] = run[i];
    return;
  }
  const Box box = BoundingBox(run, k);
  KDtreeNode::Inner inner{};
  for (int a = 0; a < 3; ++a) inner.centre[a] = 0.5f * (box.min[a] + box.max[a]);
  inner.radius = HalfDiagonal(box);
  const float dx = box.max[0] - box.min[0];
  const float dy = box.max[1] - box.min[1];
  const float dz = box.max[2] - box.min[2];
  // Ties go to the later axis.
  inner.axis = (dx > dy && dx > dz) ? 0 : (dy >= dx && dy > dz) ? 1 : 2;

  // Points below the split value to the front, the rest to the back.
  const int axis = inner.axis;
  // Eight points at x = 0 … 7, widest in x, give s = 3.5 and front = 4: 0 to 3 go left, 4 to 7
  // right.
  const float s = inner.centre[axis];
  std::int32_t i = 0;
  std::int32_t j = k - 1;
  for (;;) {
    while (i <= j && run[i][axis] < s) ++i;
    while (i <= j && !(run[j][axis] < s)) --j;
    if (i >= j) break;
    std::swap(run[i], run[j]);
    ++i;
    --j;
  }
  std::int32_t front = i;
  // All on one side (equal coordinates on that axis): halve the run as it stands.
  if (front == 0 || front == k) front = k / 2;

  inner.left = pool_->Allocate();
  inner.right = inner.left ? pool_->Allocate() : nullptr;
  if (!inner.left || !inner.right) {
    node->count = -1;
    return;
  }
  node->count = 0;
  node->inner = inner;
  BuildNode(inner.right, run + front, k - front);
  BuildNode(inner.left, run, front);
}

void KDtree::Search(KDtreeQuery& q, float r2) const {
  if (r2 <= 0) r2 = rootRadius_ * rootRadius_;
  q.radius = q.bestDistance = std::sqrt(r2);
  q.radius2 = q.bestDistance2 = r2;
  q.count = 0;
  q.best = nullptr;
  VisitNode(root_, q);
}

std::int32_t KDtree::SearchRadius(const float query[3], float r2, const float** results,
                                  std::int32_t capacity, const CompatFunc* filter) const {
  if (!root_ || !query) return 0;
  KDtreeQuery q;
  q.query = query;
  q.filter = filter;
  q.results = results;
  q.capacity = results && capacity > 0 ? capacity : 0;
  Search(q, r2);
  return q.count;
}

const float* KDtree::SearchNearest(const float query[3], float r2,
                                   const CompatFunc* filter) const {
  if (!root_ || !query) return nullptr;
  // Capacity stays 0, which sends VisitNode down its nearest-first path from the root on.
  KDtreeQuery q;
  q.query = query;
  q.filter = filter;
  Search(q, r2);
  return q.best;
}

void KDtree::VisitNode(const KDtreeNode* node, KDtreeQuery& q) {
  if (node->count == 0) {
    const KDtreeNode::Inner& in = node->inner;
    const float d2 = Distance2(in.centre, q.query);
    if (q.count < q.capacity) {
      // With radius 2 and in.radius 3, a centre 5 or more away leaves no point strictly closer
      // than 2.
      const float reach = q.radius + in.radius;
      if (d2 >= reach * reach) return;
      VisitNode(in.left, q);
      VisitNode(in.right, q);
      return;
    }
    const float reach = in.radius + q.bestDistance;
    if (d2 >= reach * reach) return;
    // The query's own side goes first, so that bestDistance may shrink before the far side is
    // tested. With the centre at 4 and the query at 3, delta is 1: the right child is visited only
    // if bestDistance still exceeds 1.
    const float delta = in.centre[in.axis] - q.query[in.axis];
    if (delta >= 0) {
      VisitNode(in.left, q);
      if (delta < q.bestDistance) VisitNode(in.right, q);
    } else {
      VisitNode(in.right, q);
      if (-delta < q.bestDistance) VisitNode(in.left, q);
    }
    return;
  }
  for (std::int32_t i = 0; i < node->count; ++i) {  // a count of −1 holds nothing
    const float* p = node->points[i];
    const float d2 = Distance2(p, q.query);
    if (q.count < q.capacity && d2 < q.radius2 && (!q.filter || (*q.filter)(p)))
      q.results[q.count++] = p;
    // The strict comparison keeps the first of equally near points, and the filter is asked only
    // about points that pass it. Both forms of the best distance must change together, as inner
    // nodes test the unsquared one.
    if (d2 < q.bestDistance2 && (!q.filter || (*q.filter)(p))) {
      q.best = p;
      q.bestDistance2 = d2;
      q.bestDistance = std::sqrt(d2);
    }
  }
}

void KDtree::Release() {
  // The root lives in the pool, so it must not outlast it.
  root_ = nullptr;
  rootRadius_ = 0;
  pool_.reset();
}

}  // namespace quarra
