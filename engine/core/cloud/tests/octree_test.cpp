#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/cloud/Octree.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

// A tree on its own context, rooted the way a cloud roots it: a leaf at the first
// point's cell.
struct Tree {
  explicit Tree(float cell = 1.0f) : context(cell) {}
  ~Tree() { context.Reset(); }

  Point* Add(float x, float y, float z) {
    OctreeInsertSlot slot;
    return Add(x, y, z, slot);
  }
  Point* Add(float x, float y, float z, OctreeInsertSlot& slot) {
    points.push_back(std::make_unique<Point>(x, y, z));
    Point* p = points.back().get();
    if (!root) {
      OctreeCell cell;
      EXPECT_TRUE(context.CellOf(*p, cell));
      root = context.Cells().Allocate();
      root->x = static_cast<std::int16_t>(cell[0]);
      root->y = static_cast<std::int16_t>(cell[1]);
      root->z = static_cast<std::int16_t>(cell[2]);
      root->size = 1;
    }
    Point* held = Octree::Insert(root, p, context, slot);
    if (held == p) {
      EXPECT_EQ(*slot.leaf, p);
    }
    return held;
  }
  std::size_t Cells() const { return const_cast<OctreeContext&>(context).Cells().Info().usedCount; }
  std::size_t Arrays() const { return const_cast<OctreeContext&>(context).Children().Info().usedCount; }

  OctreeContext context;
  Octree* root = nullptr;
  std::vector<std::unique_ptr<Point>> points;
};

TEST(Octree, ClassifyInsideAndOutside) {
  Octree node;
  node.x = 0, node.y = 0, node.z = 0, node.size = 4;
  struct Case {
    OctreeCell cell;
    bool inside;
    int index;
  } cases[] = {
      {{0, 0, 0}, true, 0}, {{3, 0, 0}, true, 1}, {{0, 2, 3}, true, 6}, {{3, 3, 3}, true, 7},
      {{-1, 0, 0}, false, 1}, {{4, 0, 0}, false, 0}, {{-1, -5, 9}, false, 3},
  };
  for (const Case& c : cases) {
    const auto r = Octree::Classify(node, c.cell);
    EXPECT_EQ(r.inside, c.inside) << c.cell[0] << " " << c.cell[1] << " " << c.cell[2];
    EXPECT_EQ(r.index, c.index) << c.cell[0] << " " << c.cell[1] << " " << c.cell[2];
  }
}

TEST(Octree, RootGrowsUntilBothPointsFitAndMergesOccupiedLeaves) {
  Tree t;
  Point* a = t.Add(0.5f, 0.5f, 0.5f);
  EXPECT_TRUE(t.root->IsLeaf());
  EXPECT_EQ(t.root->LeafPoint(), a);

  t.Add(5.5f, 0.5f, 0.5f);  // 1 → 2 → 4 → 8 cells
  EXPECT_EQ(t.root->size, 8);
  EXPECT_EQ(t.root->x, 0);

  t.Add(-0.5f, 0.5f, 0.5f);  // below the corner: the root doubles downwards
  EXPECT_EQ(t.root->size, 16);
  EXPECT_EQ(t.root->x, -8);
  EXPECT_EQ(t.root->y, 0);

  const std::size_t cells = t.Cells();
  Point* merged = t.Add(0.25f, 0.75f, 0.5f);  // same cell as a
  EXPECT_EQ(merged, a);
  EXPECT_EQ(t.Cells(), cells);
  EXPECT_FLOAT_EQ(a->weight, 2.0f);
  EXPECT_FLOAT_EQ(a->x, 0.375f);
}

TEST(Octree, RefusesPointsTheRootCannotReach) {
  testing::LogCapture log;
  Tree t;
  t.Add(0.5f, 0.5f, 0.5f);
  // 20000 cells away: beyond the largest root of 16384 cells.
  EXPECT_EQ(t.Add(20000.5f, 0.5f, 0.5f), nullptr);
  EXPECT_EQ(log.Count("Max depth reached"), 1);
  EXPECT_EQ(t.root->size, 1);  // nothing grew for a point it could never hold
  EXPECT_EQ(t.Add(NAN, 0, 0), nullptr);
  EXPECT_EQ(t.Add(1e9f, 0, 0), nullptr);
  EXPECT_EQ(t.Cells(), 1u);
}

TEST(Octree, RemovingTheOnlyPointOfABranchFreesItButNotTheRoot) {
  Tree t;
  Point* a = t.Add(0.5f, 0.5f, 0.5f);
  // Root 4 cells: child 0 (the former roots, down to a's leaf) and child 7.
  Point* b = t.Add(3.5f, 3.5f, 3.5f);
  EXPECT_EQ(t.Cells(), 5u);
  EXPECT_EQ(t.Arrays(), 3u);
  EXPECT_TRUE(Octree::Remove(t.root, b, t.context));
  EXPECT_EQ(t.Cells(), 3u);
  EXPECT_EQ(t.Arrays(), 2u);
  EXPECT_EQ(t.root->Children()->child[7], nullptr);

  EXPECT_FALSE(Octree::Remove(t.root, b, t.context));  // no longer held
  EXPECT_TRUE(Octree::Remove(t.root, a, t.context));
  EXPECT_EQ(t.Cells(), 1u);  // the root stays, now without children
  EXPECT_EQ(t.root->content, nullptr);
}

TEST(Octree, NearestSearchShrinksAndTheLaterOfEqualDistancesWins) {
  Tree t;
  Point* a = t.Add(1.5f, 0.5f, 0.5f);
  Point* b = t.Add(-0.5f, 0.5f, 0.5f);  // visited after a from the query's octant
  t.Add(6.5f, 6.5f, 6.5f);

  OctreeQuery q;
  q.centre = Point(0.5f, 0.5f, 0.5f);
  q.radius = 0.9f;
  q.squaredRadius = 0.81f;
  q.nearest = a;  // a previous result stays when nothing is close enough
  EXPECT_FALSE(Octree::Search(t.root, q, t.context));
  EXPECT_EQ(q.nearest, a);

  q.radius = 2.0f;
  q.squaredRadius = 4.0f;
  q.nearest = nullptr;
  EXPECT_TRUE(Octree::Search(t.root, q, t.context));
  EXPECT_EQ(q.nearest, b);
  EXPECT_FLOAT_EQ(q.radius, 1.0f);
  EXPECT_FLOAT_EQ(q.squaredRadius, 1.0f);
}

// Node geometry and leaf contents in traversal order, leaves by their point's number.
std::vector<int> Shape(Tree& t) {
  std::vector<int> out;
  Octree::Traverse(t.root, [&](const Octree& n) {
    out.insert(out.end(), {n.x, n.y, n.z, n.size});
    if (n.IsLeaf()) {
      int number = -1;
      for (std::size_t i = 0; i < t.points.size(); ++i)
        if (t.points[i].get() == n.LeafPoint()) number = static_cast<int>(i);
      out.push_back(number);
    }
    return true;
  });
  return out;
}

// Inserts start from the last insert's path; a tree whose every insert starts from
// the root must come out the same, with the same answers and 2-cell parents on the
// way: runs of neighbours, jumps, merges, growth in both directions and a removal.
TEST(Octree, InsertsFromTheLastPathBuildTheTreeOfInsertsFromTheRoot) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> step(-1.5f, 1.5f), jump(-40.0f, 40.0f);
  std::vector<std::array<float, 3>> positions;
  float x = 0.5f, y = 0.5f, z = 0.5f;
  for (int i = 0; i < 600; ++i) {
    if (i % 50 == 49) {
      x = jump(gen), y = jump(gen), z = jump(gen);
    } else {
      x += step(gen), y += step(gen), z += step(gen) * 0.2f;
    }
    positions.push_back({x, y, z});
    if (i % 7 == 0) positions.push_back({x, y, z});  // merges into the leaf just made
  }
  positions.push_back({300.5f, -200.5f, 90.5f});
  Tree fromPath(0.5f), fromRoot(0.5f);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto& p = positions[i];
    if (i == positions.size() / 2) {
      ASSERT_TRUE(Octree::Remove(fromPath.root, fromPath.points[3].get(), fromPath.context));
      ASSERT_TRUE(Octree::Remove(fromRoot.root, fromRoot.points[3].get(), fromRoot.context));
    }
    fromRoot.context.ForgetInsertPath();
    OctreeInsertSlot a, b;
    Point* heldA = fromPath.Add(p[0], p[1], p[2], a);
    Point* heldB = fromRoot.Add(p[0], p[1], p[2], b);
    ASSERT_EQ(heldA == fromPath.points.back().get(), heldB == fromRoot.points.back().get()) << i;
    ASSERT_EQ(a.parent == nullptr, b.parent == nullptr) << i;
    ASSERT_EQ(a.index, b.index) << i;
  }
  EXPECT_EQ(Shape(fromPath), Shape(fromRoot));
  EXPECT_EQ(fromPath.Cells(), fromRoot.Cells());
  EXPECT_EQ(fromPath.Arrays(), fromRoot.Arrays());
}

// The nearest search looks first below the query's own cell; its answers are those of
// a search through every point, also for a layer on the root's lowest face (where
// every node of the way is cut by the layer's face) and a query outside the root.
TEST(Octree, NearestSearchAgreesWithBruteForce) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(0.0f, 24.0f), thin(0.0f, 0.9f), q(-2.0f, 26.0f);
  Tree t(0.5f);
  t.Add(0.1f, 0.1f, 0.1f);
  t.Add(23.9f, 23.9f, 23.9f);
  for (int i = 0; i < 1500; ++i) t.Add(u(gen), u(gen), i % 2 ? thin(gen) : u(gen));
  std::vector<const Point*> stored;
  Octree::Traverse(t.root, [&](const Octree& n) {
    if (n.LeafPoint()) stored.push_back(n.LeafPoint());
    return true;
  });
  for (int i = 0; i < 400; ++i) {
    const Point c(q(gen), q(gen), i % 2 ? thin(gen) : q(gen));
    float best = 9.0f;
    for (const Point* p : stored) {
      const float dx = p->x - c.x, dy = p->y - c.y, dz = p->z - c.z;
      best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    OctreeQuery query;
    query.centre = c;
    query.radius = 3.0f;
    query.squaredRadius = 9.0f;
    ASSERT_EQ(Octree::Search(t.root, query, t.context), best < 9.0f) << i;
    if (best < 9.0f) EXPECT_EQ(query.squaredRadius, best) << i;
  }
}

TEST(Octree, SphereAndCylinderSearches) {
  Tree t(0.5f);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) t.Add(i + 0.25f, j + 0.25f, k + 0.25f);

  OctreeQuery all;
  all.centre = Point(5, 5, 5);
  all.mode = 1;
  all.radius = 100.0f;
  all.squaredRadius = 100.0f * 100.0f;
  EXPECT_TRUE(Octree::Search(t.root, all, t.context));
  EXPECT_EQ(all.count, kOctreeMaxFound);  // 1100 qualify

  OctreeQuery sphere;
  sphere.centre = Point(5.25f, 5.25f, 5.25f);
  sphere.mode = 1;
  sphere.radius = 1.0f;
  sphere.squaredRadius = 1.0f;
  EXPECT_TRUE(Octree::Search(t.root, sphere, t.context));
  EXPECT_EQ(sphere.count, 7);  // the centre and its six face neighbours

  OctreeQuery line;  // the column of points along z through (2.25, 3.25)
  line.centre = Point(2.25f, 3.25f, -40.0f, 0, 0, 1);
  line.mode = 2;
  line.radius = 0.5f;
  line.squaredRadius = 0.25f;
  EXPECT_TRUE(Octree::Search(t.root, line, t.context));
  EXPECT_EQ(line.count, 10);
  for (int i = 0; i < line.count; ++i) EXPECT_FLOAT_EQ(line.found[i]->x, 2.25f);
}

TEST(Octree, TraverseVisitsOnlyWhatTheCallbackOpens) {
  Tree t;
  t.Add(0.5f, 0.5f, 0.5f);
  t.Add(3.5f, 0.5f, 0.5f);
  int visited = 0;
  Octree::Traverse(t.root, [&](const Octree&) { return ++visited, false; });
  EXPECT_EQ(visited, 1);

  std::vector<int> sizes;
  Octree::Traverse(t.root, [&](const Octree& n) { return sizes.push_back(n.size), true; });
  // Depth first, child 0 first: 4, 2, 1 (a), 2, 1 (b).
  EXPECT_EQ(sizes, (std::vector<int>{4, 2, 1, 2, 1}));
}

}  // namespace
}  // namespace quarra
