/*
 * Checks a KDtree against known node layouts, hand-placed edge cases and a plain scan over the
 * points. The tests give Build a flat array of x, y, z triples, and the searches answer with
 * pointers into that same array, so it has to stay alive and unmoved while the tree is in use.
 * Radius arguments are squared distances and compare directly with Distance2. A CompatFunc passed
 * to a search decides point by point what may be found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/core/cloud/KDtree.h"

namespace quarra {
namespace {

float Distance2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

struct RejectAll : KDtree::CompatFunc {
  bool operator()(const float*) const override { return false; }
};

// Accepts only points with x ≥ 0.
struct RightHalf : KDtree::CompatFunc {
  bool operator()(const float* p) const override { return p[0] >= 0; }
};

// Up to seven points stay in one leaf and the eighth forces a split. The split axis is the one
// with the largest extent, and a tie goes to the later axis: z for eight equal points, y for the
// square grid.
TEST(KDtree, NodeLayout) {
  struct Case {
    const char* name;
    std::vector<float> points;
    int rootCount;  // 0 for an inner node
    int leftCount, rightCount;
    int axis;
    bool partitioned;  // split by value, not halved as it stood
  };
  std::vector<float> seven, eight, equal, square;
  for (int i = 0; i < 7; ++i) seven.insert(seven.end(), {float(i), 0, 0});
  for (int i = 0; i < 8; ++i) eight.insert(eight.end(), {float(i), 0, 0});
  // Equal points cannot be separated by any value, so the node is halved 4 and 4 by position
  // instead.
  for (int i = 0; i < 8; ++i) equal.insert(equal.end(), {2, 3, 4});
  // x and y extents equal (2), z smaller: the tie goes to y.
  for (int i = 0; i < 9; ++i) square.insert(square.end(), {float(i % 3), float(i / 3), 0.5f * (i % 2)});
  const Case cases[] = {
      {"seven points", seven, 7, 0, 0, 0, false},
      {"eight points", eight, 0, 4, 4, 0, true},
      {"eight equal points", equal, 0, 4, 4, 2, false},
      {"equal x and y extents", square, 0, 3, 6, 1, true},
  };
  for (const Case& c : cases) {
    KDtree tree;
    tree.Build(c.points.data(), static_cast<int>(c.points.size() / 3));
    const KDtreeNode* root = tree.Root();
    ASSERT_NE(root, nullptr) << c.name;
    EXPECT_EQ(root->count, c.rootCount) << c.name;
    // A nonzero count marks a leaf, which has no inner part to look at.
    if (c.rootCount != 0) continue;
    EXPECT_EQ(root->inner.axis, c.axis) << c.name;
    EXPECT_EQ(root->inner.left->count, c.leftCount) << c.name;
    EXPECT_EQ(root->inner.right->count, c.rightCount) << c.name;
    if (!c.partitioned) continue;
    // Points on the split value belong to the right side. In the square grid s is 1, so the row y
    // = 0 gives 3 points on the left and the rows y = 1 and y = 2 give 6 on the right.
    const float s = root->inner.centre[c.axis];
    for (int i = 0; i < root->inner.left->count; ++i)
      EXPECT_LT(root->inner.left->points[i][c.axis], s) << c.name;
    for (int i = 0; i < root->inner.right->count; ++i)
      EXPECT_GE(root->inner.right->points[i][c.axis], s) << c.name;
  }
}

TEST(KDtree, SearchEdges) {
  // A 10-point column within radius 1 of the origin, and one point at distance exactly 2.
  std::vector<float> points;
  for (int i = 0; i < 10; ++i) points.insert(points.end(), {0, 0, 0.05f * i});
  // This is point 10, so its coordinates start at float 30 of the array.
  points.insert(points.end(), {2, 0, 0});
  KDtree tree;
  tree.Build(points.data(), 11);
  const float origin[3] = {0, 0, 0};
  const float* found[16];

  EXPECT_EQ(tree.SearchRadius(origin, 1.0f, found, 3, nullptr), 3);  // capacity bounds it
  EXPECT_EQ(tree.SearchRadius(origin, 1.0f, found, 16, nullptr), 10);

  // Exactly at the radius is outside, for both searches.
  const float query[3] = {4, 0, 0};  // 2 from the lone point, 4+ from the column
  // The squared distance is 2 * 2 = 4, and 4 < 4 is false.
  EXPECT_EQ(tree.SearchRadius(query, 4.0f, found, 16, nullptr), 0);
  EXPECT_EQ(tree.SearchNearest(query, 4.0f), nullptr);
  EXPECT_EQ(tree.SearchNearest(query, 4.0001f), &points[30]);

  RejectAll none;
  EXPECT_EQ(tree.SearchRadius(origin, 1.0f, found, 16, &none), 0);
  EXPECT_EQ(tree.SearchNearest(origin, 1.0f, &none), nullptr);

  // A count of 0 keeps the tree as it was.
  tree.Build(points.data(), 0);
  EXPECT_EQ(tree.SearchNearest(origin, 1.0f), &points[0]);

  // A released tree still answers searches, with null and 0, as one that holds nothing.
  tree.Release();
  EXPECT_EQ(tree.SearchNearest(origin, 1.0f), nullptr);
  EXPECT_EQ(tree.SearchRadius(origin, 1.0f, found, 16, nullptr), 0);
}

TEST(KDtree, ZeroRadiusMeansTheWholeTree) {
  // Unit cube corners: half the diagonal is √3/2 ≈ 0.866.
  std::vector<float> corners;
  for (int i = 0; i < 8; ++i) corners.insert(corners.end(), {float(i & 1), float((i >> 1) & 1), float(i >> 2)});
  KDtree tree;
  tree.Build(corners.data(), 8);
  const float near[3] = {1.5f, 1, 1};  // 0.5 from (1, 1, 1)
  const float far[3] = {3, 3, 3};
  // Corner 7 is (1, 1, 1) and starts at float 21. It is 0.5 away, within the 0.866 that stands in
  // for a radius of 0, while far is about 3.46 from the same corner.
  EXPECT_EQ(tree.SearchNearest(near, 0), &corners[21]);
  EXPECT_EQ(tree.SearchNearest(far, 0), nullptr);
  EXPECT_EQ(tree.SearchNearest(far, -1), nullptr);
  const float* found[8];
  EXPECT_EQ(tree.SearchRadius(near, 0, found, 8, nullptr), 1);  // the next corner is 1.118 away
}

TEST(KDtree, AgreesWithBruteForce) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> wide(-10, 10), tight(-0.01f, 0.01f);
  std::vector<float> points;
  for (int i = 0; i < 3000; ++i) points.insert(points.end(), {wide(rng), wide(rng), wide(rng)});
  // A dense cluster and exact duplicates exercise uneven splits.
  for (int i = 0; i < 500; ++i) points.insert(points.end(), {1 + tight(rng), 2 + tight(rng), 3});
  // Twenty copies exceed what one leaf holds, so the build has to divide a group that has no
  // extent at all.
  for (int i = 0; i < 20; ++i) points.insert(points.end(), {-4, -4, -4});
  const int n = static_cast<int>(points.size() / 3);
  KDtree tree;
  tree.Build(points.data(), n);
  RightHalf right;
  // Room for every point, so the capacity never cuts a result short.
  std::vector<const float*> found(n);
  for (int q = 0; q < 300; ++q) {
    const float query[3] = {wide(rng), wide(rng), q % 10 == 0 ? 3.0f : wide(rng)};
    const float r2 = q % 3 == 0 ? 0.5f : 6.0f;
    // Both entries are cast to one pointer type because the list's element type cannot be deduced
    // from a mix of nullptr and a RightHalf pointer.
    for (const KDtree::CompatFunc* filter : {static_cast<const KDtree::CompatFunc*>(nullptr),
                                             static_cast<const KDtree::CompatFunc*>(&right)}) {
      std::set<const float*> expected;
      float best = r2;
      for (int i = 0; i < n; ++i) {
        const float* p = &points[3 * i];
        if (filter && !(*filter)(p)) continue;
        const float d2 = Distance2(p, query);
        if (d2 < r2) expected.insert(p);
        best = std::min(best, d2);
      }
      const int count = tree.SearchRadius(query, r2, found.data(), n, filter);
      // Compared as sets of addresses: the order of the results does not matter, and coincident
      // points still count separately.
      EXPECT_EQ(std::set<const float*>(found.begin(), found.begin() + count), expected) << q;
      const float* nearest = tree.SearchNearest(query, r2, filter);
      if (expected.empty()) {
        EXPECT_EQ(nearest, nullptr) << q;
      } else {
        ASSERT_NE(nearest, nullptr) << q;
        // Distances are compared and not addresses, since any of several coincident points is a
        // right answer.
        EXPECT_EQ(Distance2(nearest, query), best) << q;
      }
    }
  }
}

}  // namespace
}  // namespace quarra
