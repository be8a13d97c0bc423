#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/refine/MeshSimplication.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

Mesh MakeMesh(const std::vector<float>& xyz, const std::vector<std::int32_t>& faces) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

// A 3 x 3 grid of spacing 1 with its centre (vertex 4) lifted by h. Corners 0 and 8
// are locked: folding either into the apex would cost nothing.
const std::uint8_t kTentLocks[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};

Mesh Tent(float h) {
  testing::MeshBuilder b;
  b.Grid(3, 3, 1.0f);
  b.xyz[3 * 4 + 2] = h;
  return MakeMesh(b.xyz, b.faces);
}

// The cheapest collapse of the tent, with the quadrics the simplification builds.
float CheapestCollapse(float h) {
  Mesh mesh = Tent(h);
  TriangleTable table;
  table.BuildFromMesh(mesh, nullptr);
  std::vector<Quadric> quadrics(9);
  for (const auto& t : table.Triangles()) {
    const float* p0 = table.Position(t[0]);
    const float* p1 = table.Position(t[1]);
    const float* p2 = table.Position(t[2]);
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) u[k] = double(p0[k]) - p1[k], v[k] = double(p0[k]) - p2[k];
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double w = n[0] * n[0] + n[1] * n[1] + n[2] * n[2], l = std::sqrt(w);
    for (double& x : n) x /= l;
    const Quadric q = Quadric::FromPlane(n[0], n[1], n[2], -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]), w);
    for (int k = 0; k < 3; ++k) quadrics[t[k]] += q;
  }
  float cheapest = 1e30f;
  for (const auto& t : table.Triangles())
    for (int k = 0; k < 3; ++k) {
      CollapseCandidate c;
      c.a = t[(k + 1) % 3];
      c.b = t[(k + 2) % 3];
      if (t[3 + k] == -1 || c.a > c.b || kTentLocks[c.a] || kTentLocks[c.b]) continue;
      ComputeCollapseCost(table, quadrics, c);
      cheapest = std::min(cheapest, c.cost);
    }
  return cheapest;
}

// The lift whose cheapest collapse costs `cost`.
float LiftFor(float cost) {
  float lo = 0.0f, hi = 1.0f;
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) / 2;
    (CheapestCollapse(mid) < cost ? lo : hi) = mid;
  }
  return CheapestCollapse(lo) < cost ? lo : hi;
}

TEST(ComputeCollapseCost, MidpointFallbackAndQualityFactor) {
  testing::MeshBuilder b;
  b.Grid(5, 5, 1.0f);
  Mesh grid = MakeMesh(b.xyz, b.faces);
  TriangleTable table;
  table.BuildFromMesh(grid, nullptr);
  // Planes through (10, 10, 10): the optimal point lies far off the edge 6-7.
  std::vector<Quadric> quadrics(25);
  quadrics[6] = Quadric::FromPlane(1, 0, 0, -10, 1) + Quadric::FromPlane(0, 1, 0, -10, 1);
  quadrics[7] = Quadric::FromPlane(0, 0, 1, -10, 1);
  CollapseCandidate c;
  c.a = 6;
  c.b = 7;
  ComputeCollapseCost(table, quadrics, c);
  EXPECT_FLOAT_EQ(c.position[0], 1.5f);
  EXPECT_FLOAT_EQ(c.position[1], 1.0f);
  EXPECT_FLOAT_EQ(c.position[2], 0.0f);
  // The plane z = 1 alone costs 1 anywhere in the grid; moving 6 and 7 to their
  // midpoint squeezes their other triangles, which scales the cost up.
  std::vector<Quadric> flat(25, Quadric::FromPlane(0, 0, 1, -1, 1));
  ComputeCollapseCost(table, flat, c);
  EXPECT_GT(c.cost, 1.5f);
}

TEST(MeshSimplication, TheToleranceIsSquaredAndStrict) {
  RefineMent::Processor processor;
  struct Case {
    float cost;
    bool collapses;
  } cases[] = {{1.59e-5f, true}, {1.61e-5f, false}};
  for (const Case& c : cases) {
    const float h = LiftFor(c.cost);
    ASSERT_NEAR(CheapestCollapse(h), c.cost, 2e-8f);
    Mesh mesh = Tent(h);
    ASSERT_TRUE(RefineMent::MeshSimplication(processor, mesh, 0.004f, kTentLocks, nullptr, 0.003f));
    if (c.collapses) {
      EXPECT_LT(mesh.GetFaceCount(), 8) << c.cost;
    } else {
      EXPECT_EQ(mesh.GetFaceCount(), 8) << c.cost;
    }
  }
}

TEST(MeshSimplication, RestorativeRegionsLimitTheCost) {
  RefineMent::Processor processor;
  const float h = LiftFor(0.005f);
  PolygonRegion3D region;
  region.polygon = {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
  const std::vector<PolygonRegion3D> over{region};
  PolygonRegion3D elsewhere = region;
  elsewhere.polygon = {{10, 10}, {12, 10}, {12, 12}, {10, 12}};
  const std::vector<PolygonRegion3D> away{elsewhere};
  Mesh inside = Tent(h), outside = Tent(h), cheap = Tent(LiftFor(0.002f));
  ASSERT_TRUE(RefineMent::MeshSimplication(processor, inside, 0.1f, kTentLocks, &over, 0.003f));
  ASSERT_TRUE(RefineMent::MeshSimplication(processor, outside, 0.1f, kTentLocks, &away, 0.003f));
  ASSERT_TRUE(RefineMent::MeshSimplication(processor, cheap, 0.1f, kTentLocks, &over, 0.003f));
  EXPECT_EQ(inside.GetFaceCount(), 8);
  EXPECT_LT(outside.GetFaceCount(), 8);
  EXPECT_LT(cheap.GetFaceCount(), 8);  // under the limit it goes inside too

  // Every interior edge of the tent touches the centre or runs 1-5 / 3-7: locking the
  // centre and 1 and 3 keeps everything, flat as it is.
  Mesh locked = Tent(0.0f);
  const std::uint8_t mask[9] = {0, 1, 0, 1, 1, 0, 0, 0, 0};
  ASSERT_TRUE(RefineMent::MeshSimplication(processor, locked, 0.1f, mask, nullptr, 0.003f));
  EXPECT_EQ(locked.GetFaceCount(), 8);
}

TEST(MeshSimplication, AStopBeforeTheFirstPassStillWritesBack) {
  Mesh mesh = MakeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5}, {0, 1, 2, 0, 2, 3});  // 4 is unused
  RefineMent::Processor processor;
  SetRefineRunState(kRefineRunStopRequested);
  const bool written = RefineMent::MeshSimplication(processor, mesh, 0.1f, nullptr, nullptr, 0.003f);
  SetRefineRunState(kRefineRunReady);
  EXPECT_TRUE(written);
  EXPECT_EQ(mesh.GetFaceCount(), 2);  // the free diagonal stays
  EXPECT_EQ(mesh.GetVertexCount(), 4);
  EXPECT_NE(mesh.GetNormals(), nullptr);
}

TEST(MeshSimplication, APlanarGridCollapsesToFewFlatTriangles) {
  testing::MeshBuilder b;
  b.Grid(200, 200, 0.05f);
  Mesh mesh = MakeMesh(b.xyz, b.faces);
  RefineMent::Processor processor;
  ASSERT_TRUE(RefineMent::MeshSimplication(processor, mesh, 0.004f, nullptr, nullptr, 0.003f));
  EXPECT_LT(mesh.GetFaceCount(), 79202 / 20);
  EXPECT_GT(mesh.GetFaceCount(), 0);
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    ASSERT_EQ(p[2], 0.0f);
    ASSERT_GE(p[0], 0.0f);
    ASSERT_LE(p[0], 199 * 0.05f + 1e-4f);
    ASSERT_GE(p[1], 0.0f);
    ASSERT_LE(p[1], 199 * 0.05f + 1e-4f);
  }
}

// A flat patch costs nothing to collapse anywhere, however short the passes are cut:
// it must still end as a patch, never as nothing.
TEST(MeshSimplication, AFlatGridNeverCollapsesAway) {
  for (std::int32_t maxCandidates : {10, 100, 100000}) {
    testing::MeshBuilder b;
    b.Grid(20, 20, 1.0f);
    Mesh mesh = MakeMesh(b.xyz, b.faces);
    RefineMent::Processor processor;
    processor.maxCandidates = maxCandidates;
    ASSERT_TRUE(RefineMent::MeshSimplication(processor, mesh, 0.004f, nullptr, nullptr, 0.003f));
    EXPECT_GE(mesh.GetFaceCount(), 2) << maxCandidates;
    EXPECT_LT(mesh.GetFaceCount(), 722) << maxCandidates;
    // No pinch: every vertex starts at most one rim edge.
    std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
    const std::int32_t* f = mesh.GetFaces();
    for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
      for (int k = 0; k < 3; ++k) ++directed[{f[3 * t + k], f[3 * t + (k + 1) % 3]}];
    std::map<std::int32_t, int> rimStarts;
    for (const auto& [edge, count] : directed) {
      EXPECT_EQ(count, 1);
      if (!directed.count({edge.second, edge.first})) ++rimStarts[edge.first];
    }
    for (const auto& [vertex, starts] : rimStarts) EXPECT_EQ(starts, 1) << maxCandidates << " at " << vertex;
  }
}

// Every directed edge once and its reverse once: closed, manifold, consistently oriented.
bool ClosedAndOriented(const Mesh& mesh) {
  std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) ++directed[{f[3 * t + k], f[3 * t + (k + 1) % 3]}];
  for (const auto& [edge, count] : directed) {
    if (count != 1) return false;
    auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second != 1) return false;
  }
  return true;
}

// Threads change only the speed: the meshes of every team size are the single-thread
// one to the bit, also when the candidate limit cuts each pass short.
TEST(MeshSimplication, ParallelCollapsesKeepANoisySphereClosedAndMatchOneThread) {
  testing::MeshBuilder b;
  b.Sphere(320, 160, 10.0f);  // about 100,000 triangles
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
  for (std::size_t v = 0; v < b.xyz.size(); v += 3) {
    const float r = std::sqrt(b.xyz[v] * b.xyz[v] + b.xyz[v + 1] * b.xyz[v + 1] + b.xyz[v + 2] * b.xyz[v + 2]);
    const float scale = (r + noise(random)) / r;
    for (int k = 0; k < 3; ++k) b.xyz[v + k] *= scale;
  }
  const Mesh input = MakeMesh(b.xyz, b.faces);
  ASSERT_TRUE(ClosedAndOriented(input));
  const float tolerance = 0.004f;
  for (std::int32_t maxCandidates : {100000, 3000}) {
    std::vector<float> oneXyz;
    std::vector<std::int32_t> oneFaces;
    for (std::uint32_t threads : {1u, 8u, 0u}) {
      RefineMent::Processor processor;
      if (threads) processor.threadCount = threads;
      processor.maxCandidates = maxCandidates;
      SCOPED_TRACE(::testing::Message() << processor.threadCount << " threads, " << maxCandidates << " candidates");
      Mesh mesh = input;
      ASSERT_TRUE(RefineMent::MeshSimplication(processor, mesh, tolerance, nullptr, nullptr, 0.003f));
      EXPECT_LT(mesh.GetFaceCount(), input.GetFaceCount());
      EXPECT_TRUE(ClosedAndOriented(mesh));
      float worst = 0.0f;
      for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
        const float* p = mesh.GetVertices() + 3 * v;
        worst = std::max(worst, std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 10.0f));
      }
      EXPECT_LT(worst, 0.002f + 3.0f * tolerance);
      const std::vector<float> xyz(mesh.GetVertices(), mesh.GetVertices() + 3 * mesh.GetVertexCount());
      const std::vector<std::int32_t> faces(mesh.GetFaces(), mesh.GetFaces() + 3 * mesh.GetFaceCount());
      if (threads == 1) {
        oneXyz = xyz;
        oneFaces = faces;
      } else {
        EXPECT_TRUE(xyz == oneXyz);
        EXPECT_TRUE(faces == oneFaces);
      }
    }
  }
}

}  // namespace
}  // namespace quarra
