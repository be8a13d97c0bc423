#include "engine/reconstruction/extraction/IsoSurfaceExtraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

// Depth 1 everywhere, cell (0, 0, 0) split once more: leaves of depths 1 and 2 meet on
// its three inner faces and along its inner edges.
struct TwoDepthTree {
  TwoDepthTree() {
    octree.tree.initChildren();
    octree.tree.children[0].initChildren();
    std::vector<std::int32_t> map;
    octree.RefineNeighborhoods(map);
  }
  Octree octree;
};

// Distance inside a sphere (negative outside), at the lattice points of each depth: like
// the reconstructed function it is above the iso-value inside.
CornerFunction SphereCorners(double cx, double cy, double cz, double r) {
  return [=](int depth, const int p[3]) {
    const double w = 1.0 / (1 << depth);
    const double x = p[0] * w - cx, y = p[1] * w - cy, z = p[2] * w - cz;
    const double l = std::sqrt(x * x + y * y + z * z);
    return std::array<double, 4>{r - l, -x / l, -y / l, -z / l};
  };
}

TEST(ExtractIsoSurface, LeavesOfTwoDepthsCloseOneSurfaceWithoutCracks) {
  testing::FreshAllocator fresh;
  struct Case {
    const char* name;
    double c[3], r;
  };
  // The first sphere sits on the middle of a coarse edge that the split cell halves:
  // the edge's two halves are each crossed once, its ends are outside, so the three
  // coarse cells around it only close their loops through the vertex pair.
  const Case cases[] = {{"twice-crossed coarse edge", {0.25, 0.5, 0.5}, 0.15},
                        {"across both depths", {0.45, 0.45, 0.45}, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDepthTree t;
    CoredVectorMeshData<PlyValueVertex<double>> store;
    for (bool nonLinear : {false, true}) {
      CoredVectorMeshData<PlyValueVertex<double>> s;
      ASSERT_TRUE(ExtractIsoSurfaceFromCorners(t.octree, SphereCorners(c.c[0], c.c[1], c.c[2], c.r), 0.0, s, nonLinear,
                                               true, false));
      std::map<std::pair<int, int>, int> directed;
      std::set<int> used;
      std::vector<MarkedVertexIndex> face;
      s.RewindReading();
      int faces = 0;
      double volume = 0;
      std::vector<PlyValueVertex<double>> vertices;
      PlyValueVertex<double> v;
      while (s.ReadVertex(v)) vertices.push_back(v);
      while (s.ReadFace(face)) {
        ASSERT_EQ(face.size(), 3u);
        ++faces;
        const auto& a = vertices[static_cast<std::size_t>(face[0].index)].point;
        const auto& b = vertices[static_cast<std::size_t>(face[1].index)].point;
        const auto& d = vertices[static_cast<std::size_t>(face[2].index)].point;
        volume += (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) + a[2] * (b[0] * d[1] - b[1] * d[0])) / 6;
        for (int k = 0; k < 3; ++k) {
          EXPECT_FALSE(face[static_cast<std::size_t>(k)].inCore);
          ++directed[{face[static_cast<std::size_t>(k)].index, face[static_cast<std::size_t>((k + 1) % 3)].index}];
          used.insert(face[static_cast<std::size_t>(k)].index);
        }
      }
      ASSERT_GT(faces, 0);
      int edges = 0;
      for (const auto& [e, n] : directed) {
        EXPECT_EQ(n, 1);
        const auto back = directed.find({e.second, e.first});
        ASSERT_NE(back, directed.end()) << "open edge " << e.first << "-" << e.second;
        EXPECT_EQ(back->second, 1);
        edges += e.first < e.second;
      }
      EXPECT_EQ(static_cast<int>(used.size()) - edges + faces, 2);
      EXPECT_GT(volume, 0);  // the triangles face outwards
    }
  }
}

}  // namespace
}  // namespace quarra::poisson
