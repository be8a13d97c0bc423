#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/util/ProcessCritical.h"

namespace quarra {
namespace {

// Vertex i at (i, i², -i) so that every vertex is told apart by its position.
Mesh MakeMesh(int vertices, const std::vector<std::int32_t>& faces) {
  Mesh m;
  m.SetVertices(vertices, nullptr);
  for (int i = 0; i < vertices; ++i) {
    m.GetVertices()[3 * i] = float(i);
    m.GetVertices()[3 * i + 1] = float(i * i);
    m.GetVertices()[3 * i + 2] = -float(i);
  }
  m.SetFaces(static_cast<int>(faces.size() / 3), faces.data());
  return m;
}

std::vector<int> List(const ConnectionLists* table, int v) {
  const auto list = (*table)[v];
  return {list.begin(), list.end()};
}

std::vector<int> Flags(const std::uint8_t* flags, int n) { return {flags, flags + n}; }

TEST(MeshPostProcessingPool, TablesOnSmallMeshes) {
  struct Case {
    const char* name;
    int vertices;
    std::vector<std::int32_t> faces;
    std::vector<int> boundary;
    std::vector<int> islands;
  };
  const Case cases[] = {
      {"no triangles", 4, {}, {1, 1, 1, 1}, {0, 1, 2, 3}},
      {"one triangle", 3, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}},
      {"tetrahedron", 4, {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"two islands", 6, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
      // A vertex only a degenerate triangle uses is isolated: boundary, an island alone.
      {"degenerate", 8, {5, 5, 7, 0, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Mesh m = MakeMesh(c.vertices, c.faces);
    MeshPostProcessingPool pool(&m);
    ASSERT_NE(pool.GetBoundaryFlags(), nullptr) << c.name;
    EXPECT_EQ(Flags(pool.GetBoundaryFlags(), c.vertices), c.boundary) << c.name;
    EXPECT_EQ(pool.GetIslandCount(), c.islands.back() + 1) << c.name;
    EXPECT_EQ(std::vector<int>(pool.GetIslandLabels(), pool.GetIslandLabels() + c.vertices), c.islands)
        << c.name;
    // The rule that needs no tables agrees.
    std::vector<std::uint8_t> parity(c.vertices, 0);
    MeshPostProcessingPool::FlagBoundaryByEdgeParity(m, parity.data());
    EXPECT_EQ(std::vector<int>(parity.begin(), parity.end()), c.boundary) << c.name;
  }
}

TEST(MeshPostProcessingPool, ConnectionOrder) {
  // (5, 5, 7) links nothing and is listed twice under vertex 5.
  Mesh m = MakeMesh(8, {5, 5, 7, 0, 1, 2, 2, 1, 3, 0, 2, 3});
  MeshPostProcessingPool pool(&m);
  const ConnectionLists* vt = pool.GetVtConnections();
  const ConnectionLists* tr = pool.GetTrConnections();
  ASSERT_NE(vt, nullptr);
  ASSERT_NE(tr, nullptr);
  EXPECT_TRUE(List(vt, 5).empty());
  EXPECT_TRUE(List(vt, 7).empty());
  EXPECT_EQ(List(tr, 5), (std::vector<int>{0, 0}));
  EXPECT_EQ(List(tr, 7), (std::vector<int>{0}));
  EXPECT_EQ(List(vt, 2), (std::vector<int>{0, 1, 3}));  // order of first appearance
  EXPECT_EQ(List(vt, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(List(tr, 2), (std::vector<int>{1, 2, 3}));

  // A vertex with more neighbours than the reserved room keeps them all, in order.
  std::vector<std::int32_t> fan;
  for (int i = 1; i <= 20; ++i) fan.insert(fan.end(), {0, i, i % 20 + 1});
  Mesh wheel = MakeMesh(21, fan);
  MeshPostProcessingPool wheelPool(&wheel);
  const std::vector<int> hub = List(wheelPool.GetVtConnections(), 0);
  ASSERT_EQ(hub.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(hub[i], i + 1);
  EXPECT_EQ(wheelPool.GetBoundaryFlags()[0], 0);  // closed fan: interior
  EXPECT_EQ(wheelPool.GetBoundaryFlags()[1], 1);
}

TEST(MeshPostProcessingPool, EdgeParityOnItsOwn) {
  struct Case {
    const char* name;
    int vertices;
    std::vector<std::int32_t> faces;
    std::vector<int> flags;
  };
  const Case cases[] = {
      // Two triangles meeting at vertex 0 only.
      {"bow-tie", 5, {0, 1, 2, 0, 3, 4}, {1, 1, 1, 1, 1}},
      // Three triangles around 0, open between 1 and 4; vertex 5 unused.
      {"open fan", 6, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {1, 1, 1, 1, 1, 1}},
      // Four triangles closing around 0.
      {"closed fan", 5, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}, {0, 1, 1, 1, 1}},
      // The same edge twice in the same direction still pairs up; out-of-range and
      // repeated-corner triangles are not counted.
      {"ignored triangles", 4, {0, 1, 2, 0, 2, 1, 0, 0, 3, 0, 1, 9}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Mesh m = MakeMesh(c.vertices, c.faces);
    std::vector<std::uint8_t> flags(c.vertices, 0);
    MeshPostProcessingPool::FlagBoundaryByEdgeParity(m, flags.data());
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.end()), c.flags) << c.name;
  }
}

TEST(MeshPostProcessingPool, KeepingTriangles) {
  // Two triangles sharing the edge 1-2, plus an unused vertex 4.
  const std::vector<std::int32_t> faces = {0, 1, 2, 1, 3, 2};
  {
    Mesh m = MakeMesh(5, faces);
    m.EnsureColors()[3 * 3] = 0.25f;
    MeshPostProcessingPool pool(&m);
    const std::uint8_t flags[5] = {0, 1, 1, 1, 0};
    Mesh kept;
    pool.KeepTrianglesByVertexFlags(flags, &kept, false);
    EXPECT_EQ(m.GetFaceCount(), 2);  // the source stays
    ASSERT_EQ(kept.GetVertexCount(), 3);
    ASSERT_EQ(kept.GetFaceCount(), 1);
    // Old 1, 3, 2 in first-use order.
    EXPECT_EQ(kept.GetVertices()[3], 3.0f);
    EXPECT_EQ(kept.GetColors()[3], 0.25f);
    EXPECT_EQ(std::vector<int>(kept.GetFaces(), kept.GetFaces() + 3), (std::vector<int>{0, 1, 2}));

    Mesh rest;
    pool.KeepTrianglesByVertexFlags(flags, &rest, true);
    ASSERT_EQ(rest.GetFaceCount(), 1);
    EXPECT_EQ(rest.GetVertices()[0], 0.0f);

    EXPECT_EQ(pool.GetIslandCount(), 2);  // vertex 4 is on its own
    const std::uint8_t perTriangle[2] = {0, 1};
    pool.KeepTrianglesByFlags(perTriangle, &m, true);
    ASSERT_EQ(m.GetFaceCount(), 1);
    EXPECT_EQ(m.GetVertexCount(), 3);
    EXPECT_EQ(pool.GetIslandCount(), 1);  // tables were rebuilt for the new mesh
  }
  {
    // All flags 1 on a mesh that uses every vertex: nothing moves, although the
    // first-use order (2, 1, 0, 3) differs from the vertex order.
    const std::vector<std::int32_t> reordered = {2, 1, 0, 1, 3, 2};
    Mesh m = MakeMesh(4, reordered);
    MeshPostProcessingPool pool(&m);
    const std::uint8_t all[4] = {1, 1, 1, 1};
    pool.KeepTrianglesByVertexFlags(all, &m, false);
    ASSERT_EQ(m.GetVertexCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.GetVertices()[3 * i], float(i));
    EXPECT_EQ(std::vector<int>(m.GetFaces(), m.GetFaces() + 6), reordered);
  }
}

// A copy into another mesh that cannot have the source's vertices (here a source
// whose vertex array is not there, as after a failed allocation) fails cleanly: the
// target keeps what it held.
TEST(MeshPostProcessingPool, KeepingTrianglesIntoAMeshThatCannotBeCopied) {
  Mesh m = MakeMesh(5, {0, 1, 2, 1, 3, 2});
  Mesh target = MakeMesh(3, {0, 1, 2});
  float* vertices = nullptr;
  std::swap(vertices, m.VertexArrayRef());
  MeshPostProcessingPool pool(&m);
  const std::uint8_t flags[5] = {1, 1, 1, 1, 1};
  const std::uint8_t perTriangle[2] = {1, 0};
  pool.KeepTrianglesByVertexFlags(flags, &target, false);
  pool.KeepTrianglesByFlags(perTriangle, &target, false);
  std::swap(vertices, m.VertexArrayRef());
  EXPECT_EQ(target.GetVertexCount(), 3);
  ASSERT_EQ(target.GetFaceCount(), 1);
  EXPECT_EQ(target.GetVertices()[3], 1.0f);
  EXPECT_EQ(m.GetFaceCount(), 2);  // the source stays too
}

TEST(MeshPostProcessingPool, RemoveUnreferencedVertices) {
  Mesh m = MakeMesh(4, {3, 1, 2});
  float* uv = m.EnsureTextureCoordinates();
  uv[6] = 0.5f;  // u of vertex 3
  m.EnsureNormals();
  m.SetTextureFile("t.png");
  MeshPostProcessingPool pool(&m);
  ASSERT_EQ(pool.GetIslandCount(), 2);
  pool.RemoveUnreferencedVertices();
  ASSERT_EQ(m.GetVertexCount(), 3);
  EXPECT_EQ(std::vector<float>(m.GetVertices(), m.GetVertices() + 9),
            (std::vector<float>{3, 9, -3, 1, 1, -1, 2, 4, -2}));
  EXPECT_EQ(std::vector<int>(m.GetFaces(), m.GetFaces() + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.GetTextureCoordinates()[0], 0.5f);
  EXPECT_NE(m.GetNormals(), nullptr);
  EXPECT_EQ(m.GetTextureFile(), "t.png");
  EXPECT_EQ(pool.GetIslandCount(), 1);

  Mesh loose = MakeMesh(3, {});
  MeshPostProcessingPool(&loose).RemoveUnreferencedVertices();
  EXPECT_EQ(loose.GetVertexCount(), 0);
  EXPECT_EQ(loose.GetVertices(), nullptr);
}

TEST(MeshPostProcessingPool, AppendMesh) {
  Mesh own = MakeMesh(3, {0, 1, 2});
  own.EnsureTextureCoordinates();
  Mesh other = MakeMesh(4, {0, 1, 2, 1, 2, 3});
  other.EnsureColors();
  for (int i = 0; i < 12; ++i) other.GetColors()[i] = 0.5f;
  MeshPostProcessingPool pool(&own);
  EXPECT_EQ(pool.GetIslandCount(), 1);
  pool.AppendMesh(&other);
  EXPECT_EQ(other.GetVertexCount(), 0);
  EXPECT_EQ(other.GetFaceCount(), 0);
  ASSERT_EQ(own.GetVertexCount(), 7);
  ASSERT_EQ(own.GetFaceCount(), 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(own.GetColors()[i], 1.0f);
  for (int i = 9; i < 21; ++i) EXPECT_EQ(own.GetColors()[i], 0.5f);
  EXPECT_EQ(own.GetVertices()[3 * 6], 3.0f);
  EXPECT_EQ(std::vector<int>(own.GetFaces(), own.GetFaces() + 9),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 4, 5, 6}));
  ASSERT_NE(own.GetNormals(), nullptr);
  EXPECT_EQ(own.GetTextureCoordinates(), nullptr);  // the vertex count changed
  EXPECT_EQ(pool.GetIslandCount(), 2);

  pool.AppendMesh(&own);  // itself: nothing
  pool.AppendMesh(nullptr);
  EXPECT_EQ(own.GetVertexCount(), 7);
}

TEST(MeshPostProcessingPool, RegionFlags) {
  // Vertices at x = 0, 1, 2, 3 (y = x², z = -x) seen from above: the square
  // 0.5 < x, y < 4.5 holds vertices 1 and 2 only.
  Mesh m = MakeMesh(4, {0, 1, 2, 1, 2, 3});
  MeshPostProcessingPool pool(&m);
  PolygonRegion3D square;
  square.projection = Matrix4x4::Identity();
  square.polygon = {{0.5f, 0.5f}, {4.5f, 0.5f}, {4.5f, 4.5f}, {0.5f, 4.5f}};
  const std::uint8_t* flags = pool.FlagVerticesInRegions({square});
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(Flags(flags, 4), (std::vector<int>{0, 1, 1, 0}));
  square.exclusive = true;
  flags = pool.FlagVerticesInRegions({square});
  EXPECT_EQ(Flags(flags, 4), (std::vector<int>{1, 0, 0, 1}));
  // An empty list changes nothing.
  EXPECT_EQ(pool.FlagVerticesInRegions({}), nullptr);
  EXPECT_EQ(Flags(flags, 4), (std::vector<int>{1, 0, 0, 1}));
}

[[noreturn]] void BoxInsideTheCriticalSectionThenExit(MeshPostProcessingPool& pool, const float* min,
                                                      const float* max) {
  alarm(20);
  float inMin[3] = {}, inMax[3] = {};
  InProcessCritical([&] { pool.ComputeBoundingBox(inMin, inMax); });
  bool same = true;
  for (int a = 0; a < 3; ++a) same = same && inMin[a] == min[a] && inMax[a] == max[a];
  std::_Exit(same ? 0 : 1);
}

TEST(MeshPostProcessingPool, BoundingBoxAndTree) {
  float min[3] = {1, 1, 1};
  float max[3] = {2, 2, 2};
  Mesh empty;
  MeshPostProcessingPool(&empty).ComputeBoundingBox(min, max);
  EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{2, 2, 2}));
  EXPECT_EQ(std::vector<float>(max, max + 3), (std::vector<float>{2, 2, 2}));

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-100, 100);
  Mesh cloud;
  cloud.SetVertices(10000, nullptr);
  for (int i = 0; i < 30000; ++i) cloud.GetVertices()[i] = coord(rng);
  MeshPostProcessingPool pool(&cloud);
  pool.ComputeBoundingBox(min, max);
  float expectedMin[3] = {0, 0, 0}, expectedMax[3];
  cloud.GetBoundingBox(expectedMin, expectedMax);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(min[a], expectedMin[a]);
    EXPECT_EQ(max[a], expectedMax[a]);
  }

  // A caller may hold the process-wide critical section (the innermost lock): the box
  // must not need it. A child process, so that a hang ends in the alarm.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BoxInsideTheCriticalSectionThenExit(pool, expectedMin, expectedMax),
      ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(pool.GetKDtree(), nullptr);
  pool.BuildKDtree();
  ASSERT_NE(pool.GetKDtree(), nullptr);
  const float* p = cloud.GetVertices() + 3 * 1234;
  EXPECT_EQ(pool.GetKDtree()->SearchNearest(p, 1.0f), p);
  pool.ReleaseTables();
  EXPECT_EQ(pool.GetKDtree(), nullptr);

  MeshPostProcessingPool none(nullptr);
  EXPECT_EQ(none.GetBoundaryFlags(), nullptr);
  EXPECT_EQ(none.GetIslandCount(), 0);
  none.RemoveUnreferencedVertices();
}

}  // namespace
}  // namespace quarra
