// Mesh repairs on small hand-made fixtures, the triangle pair test against an exact
// oracle, and a dirty mesh through the whole repair sequence.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/geometry/TriangleIntersection.h"
#include "engine/core/mesh/tests/mesh_builders.h"

namespace quarra {
namespace {

using testing::MeshBuilder;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

Mesh MakeMesh(std::vector<float> xyz, std::vector<std::int32_t> faces) {
  MeshBuilder b{std::move(xyz), std::move(faces)};
  return b.Build();
}

TEST(MeshRepairs, DuplicateDegenerateAndNaNFixtures) {
  {  // both windings of one corner set go, the vertices stay
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0});
    MeshPostProcessingPool pool(&mesh);
    RemoveDuplicateTriangles(pool);
    EXPECT_EQ(mesh.GetFaceCount(), 0);
    EXPECT_EQ(mesh.GetVertexCount(), 3);
  }
  {  // three copies all go; the distinct triangle stays
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 2, 0, 0, 1, 2, 1, 3, 2});
    MeshPostProcessingPool pool(&mesh);
    RemoveDuplicateTriangles(pool);
    ASSERT_EQ(mesh.GetFaceCount(), 1);
    EXPECT_EQ(mesh.GetFaces()[1], 3);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
  }
  struct Case {
    float dx, dy, dz;
    int faces;
  };
  for (const Case c : {Case{0.0005f, 0.0005f, 0.0005f, 1}, Case{0.001f, 0, 0, 2}}) {
    // The second triangle's corners 0 and 2 lie (dx, dy, dz) apart (near the origin,
    // where the differences are exact in single precision).
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1, 0, 0.5f, c.dx, c.dy, 0.5f + c.dz},
                         {0, 1, 2, 3, 4, 5});
    MeshPostProcessingPool pool(&mesh);
    RemoveDegenerateTriangles(pool);
    EXPECT_EQ(mesh.GetFaceCount(), c.faces) << c.dx;
  }
  {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Mesh mesh = MakeMesh({nan, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, inf, 0, 0},
                         {0, 1, 2, 1, 2, 3, 1, 3, 4});
    MeshPostProcessingPool pool(&mesh);
    std::int32_t prefix[2] = {2, 2};
    RemoveNaNVertices(pool, prefix);
    EXPECT_EQ(prefix[0], 1);
    EXPECT_EQ(prefix[1], 1);
    EXPECT_EQ(mesh.GetFaceCount(), 2);
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    bool infinite = false;
    for (int c = 0; c < 12; ++c) infinite |= std::isinf(mesh.GetVertices()[c]);
    EXPECT_TRUE(infinite);
  }
  {  // no mesh and no vertices: nothing happens, counts 0
    MeshPostProcessingPool none(nullptr);
    RemoveNaNVertices(none);
    EXPECT_EQ(RemoveNonManifoldVertices(none), 0);
    Mesh empty;
    MeshPostProcessingPool pool(&empty);
    EXPECT_EQ(RemoveSelfIntersections(pool), 0);
    EXPECT_EQ(RemoveNonManifoldEdges(pool), 0);
    MergeCloseVertices(pool, 1);
    EXPECT_EQ(empty.GetVertexCount(), 0);
  }
}

TEST(MeshRepairs, FoldedEdgesGoOnlyWhenFoldedBackFlat) {
  for (const float degrees : {180.0f, 160.0f}) {
    // Triangle (0, 1, 2) in z = 0 and a flap (1, 0, 3) over the edge along x, turned
    // so the two normals are `degrees` apart; a separate triangle far away.
    const float a = (180 - degrees) * 3.14159265f / 180;
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, std::cos(a), std::sin(a), 9, 9, 9,
                          10, 9, 9, 9, 10, 9},
                         {0, 1, 2, 1, 0, 3, 4, 5, 6});
    MeshPostProcessingPool pool(&mesh);
    RemoveFoldedEdges(pool);
    EXPECT_EQ(mesh.GetFaceCount(), degrees == 180 ? 1 : 3) << degrees;
    EXPECT_EQ(mesh.GetVertexCount(), degrees == 180 ? 3 : 7) << degrees;
  }
}

TEST(MeshRepairs, NonManifoldEdgesAndVertices) {
  {  // edge 0→1 once, 1→0 twice: both ends go with their triangles
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0, 0.5f, -1, 1, 0.5f, 2, 0},
                         {0, 1, 2, 1, 0, 3, 1, 0, 4, 2, 5, 3});
    MeshPostProcessingPool pool(&mesh);
    EXPECT_EQ(RemoveNonManifoldEdges(pool), 2);
    EXPECT_EQ(mesh.GetFaceCount(), 1);
  }
  {  // a bow-tie: two fans meet only at vertex 0
    Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0, 2, 0.5f, 0},
                         {0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 6, 1, 7, 2});
    MeshPostProcessingPool pool(&mesh);
    EXPECT_EQ(RemoveNonManifoldVertices(pool), 1);
    EXPECT_EQ(mesh.GetFaceCount(), 1);
    EXPECT_EQ(mesh.GetVertexCount(), 3);
  }
  {  // a closed, consistently oriented surface loses nothing
    MeshBuilder b;
    b.Sphere(12, 8, 1);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    EXPECT_EQ(RemoveNonManifoldEdges(pool), 0);
    EXPECT_EQ(RemoveNonManifoldVertices(pool), 0);
    EXPECT_EQ(mesh.GetFaceCount(), static_cast<std::int32_t>(b.faces.size() / 3));
  }
}

TEST(MeshRepairs, MergeCloseVerticesPointsCornersAtTheKeptVertex) {
  struct Case {
    float radius;
    int vertices;
    float x3;  // where the corner that used vertex 2 now is
  } cases[] = {
      {0.001f, 4, 0.0016f},  // vertex 2 is 0.0012 from vertex 1 and stays
      // 0 means the tree's whole radius (half its box diagonal, 1.118 here): vertex 2
      // goes to vertex 0 as well, only the far corners (1.414 away) stay apart.
      {0.0f, 3, 0.0f},
  };
  for (const Case& c : cases) {
    Mesh mesh = MakeMesh({0, 0, 0, 0.0004f, 0, 0, 0.0016f, 0, 0, 1, 1, 0, 1, -1, 0}, {1, 3, 4, 2, 4, 3});
    MeshPostProcessingPool pool(&mesh);
    MergeCloseVertices(pool, c.radius);
    ASSERT_EQ(mesh.GetVertexCount(), c.vertices) << c.radius;
    ASSERT_EQ(mesh.GetFaceCount(), 2) << c.radius;
    const auto x = [&](int corner) { return mesh.GetVertices()[3 * mesh.GetFaces()[corner]]; };
    EXPECT_EQ(x(0), 0.0f) << c.radius;  // was vertex 1
    EXPECT_EQ(x(3), c.x3) << c.radius;
  }
}

// Two triangles as one mesh: A = corners 0–2, B = corners given as indices.
bool PairIntersects(std::vector<float> xyz, std::vector<std::int32_t> b) {
  std::vector<std::int32_t> faces = {0, 1, 2};
  faces.insert(faces.end(), b.begin(), b.end());
  const Mesh mesh = MakeMesh(std::move(xyz), std::move(faces));
  return TrianglesIntersect(mesh, 0, 1);
}

TEST(TrianglesIntersect, CasesByHowManyCornersAreShared) {
  const std::vector<float> unit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const auto with = [&](std::vector<float> more) {
    std::vector<float> all = unit;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // One shared vertex, B's opposite edge through A's interior.
  EXPECT_TRUE(PairIntersects(with({0.3f, 0.3f, -1, 0.3f, 0.3f, 1}), {0, 3, 4}));
  // One shared vertex, B leaning away.
  EXPECT_FALSE(PairIntersects(with({-1, -1, 1, -1, 0, 1}), {0, 3, 4}));
  // A shared edge, coplanar and overlapping.
  EXPECT_FALSE(PairIntersects(with({0.5f, 0.5f, 0}), {0, 1, 3}));
  // The same vertex set.
  EXPECT_TRUE(PairIntersects(unit, {2, 0, 1}));
  // Coplanar overlap without shared vertices.
  EXPECT_TRUE(PairIntersects(with({0.1f, 0.1f, 0, 2, 0.1f, 0, 0.1f, 2, 0}), {3, 4, 5}));
  // Parallel planes.
  EXPECT_FALSE(PairIntersects(with({0, 0, 1, 1, 0, 1, 0, 1, 1}), {3, 4, 5}));
  // An upright triangle (plane x = 0) pierced by an edge of another.
  EXPECT_TRUE(PairIntersects({0, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0.2f, 0.2f, 1, 0.2f, 0.2f, 0, 0.2f, -1},
                             {3, 4, 5}));
}

TEST(TrianglesIntersect, AgreesWithExactOracleOnRandomPairs) {
  std::mt19937 rng(20261231);
  std::uniform_real_distribution<float> coord(-1, 1);
  int intersecting = 0, mismatches = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<float> xyz(18);
    for (float& c : xyz) c = coord(rng);
    if (trial % 2) for (int c = 9; c < 18; ++c) xyz[c] *= 0.3f;  // more overlaps
    const bool ours = PairIntersects(xyz, {3, 4, 5});
    const auto point = [&](int v) { return Kernel::Point_3(xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]); };
    const bool exact = CGAL::do_intersect(Kernel::Triangle_3(point(0), point(1), point(2)),
                                          Kernel::Triangle_3(point(3), point(4), point(5)));
    intersecting += exact;
    mismatches += ours != exact;
  }
  EXPECT_GT(intersecting, 400);
  EXPECT_EQ(mismatches, 0);
}

TEST(MeshRepairs, DirtyMeshComesOutFreeOfSelfIntersections) {
  MeshBuilder b;
  const int side = 80;
  const float step = 0.15f;
  const std::int32_t sheet = b.Grid(side, side, step);
  const auto at = [&](int i, int j) { return sheet + j * side + i; };
  const auto pos = [&](std::int32_t v) { return &b.xyz[3 * static_cast<std::size_t>(v)]; };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN vertex in a triangle of its own.
  b.Triangle(b.Add(nan, 0, 0), b.Add(-5, 0, 0), b.Add(-5, 1, 0));
  // Two more copies (one reversed) of a sheet triangle.
  b.Triangle(at(10, 10), at(11, 10), at(11, 11));
  b.Triangle(at(11, 11), at(11, 10), at(10, 10));
  // A degenerate triangle on an interior edge.
  const float* d = pos(at(20, 20));
  b.Triangle(at(20, 20), at(21, 20), b.Add(d[0] + 0.0001f, d[1], d[2]));
  // A flap folded back over a boundary edge of the sheet.
  const float* c = pos(at(31, 1));
  b.Triangle(at(31, 0), at(30, 0), b.Add(c[0], c[1], c[2] + 0.001f));
  // A bow-tie: a triangle hanging from one interior vertex.
  const float* v = pos(at(40, 40));
  b.Triangle(at(40, 40), b.Add(v[0], v[1], v[2] + 1), b.Add(v[0] + 0.1f, v[1], v[2] + 1));
  // A small flap piercing the sheet right next to one of its vertices, so both share
  // a tree leaf.
  const float* s = pos(at(50, 50));
  b.Triangle(b.Add(s[0] + 0.004f, s[1] + 0.002f, -0.003f), b.Add(s[0] + 0.004f, s[1] + 0.002f, 0.003f),
             b.Add(s[0] + 0.002f, s[1] + 0.001f, 0.003f));
  b.Grid(10, 10, 0.15f, 30, 0, 0);            // a 100-vertex island
  b.Cylinder(100, 25, 2.5f, 0.15f, 0, 30);   // a 2,500-vertex cylinder island
  Mesh mesh = b.Build();
  MeshPostProcessingPool pool(&mesh);

  RemoveNaNVertices(pool);
  RemoveDegenerateTriangles(pool);
  RemoveDuplicateTriangles(pool);
  RemoveFoldedEdges(pool);
  RemoveNonManifoldEdges(pool);
  EXPECT_GE(RemoveNonManifoldVertices(pool), 1);
  EXPECT_GE(RemoveSelfIntersections(pool), 2);
  RemoveMinorIslands(pool);

  ASSERT_EQ(pool.GetIslandCount(), 2);
  bool cylinder = false, small = false;
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const float* p = mesh.GetVertices() + 3 * i;
    cylinder |= p[1] > 25;
    small |= p[0] > 29;
  }
  EXPECT_TRUE(cylinder);
  EXPECT_FALSE(small);

  CGAL::Surface_mesh<Kernel::Point_3> out;
  std::vector<CGAL::Surface_mesh<Kernel::Point_3>::Vertex_index> vs;
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const float* p = mesh.GetVertices() + 3 * i;
    vs.push_back(out.add_vertex(Kernel::Point_3(p[0], p[1], p[2])));
  }
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    const std::int32_t* f = mesh.GetFaces() + 3 * t;
    ASSERT_TRUE(out.add_face(vs[f[0]], vs[f[1]], vs[f[2]]) != out.null_face()) << t;
  }
  EXPECT_FALSE(CGAL::Polygon_mesh_processing::does_self_intersect(out));
}

}  // namespace
}  // namespace quarra
