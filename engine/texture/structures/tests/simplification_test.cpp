// Simplification of a structure's working copy: locks, boundary edges, the error
// bound and the parallel passes against one thread.
#include "engine/texture/structures/MeshSimplificationQEM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "engine/finishing/refine/MeshSimplication.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

// n x n vertices over [0, 1]^2 with heights from `height`.
template <typename Height>
Mesh Grid(int n, Height height) {
  Mesh mesh;
  mesh.SetVertices(n * n, nullptr);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      float* p = mesh.GetVertices() + 3 * (r * n + c);
      p[0] = static_cast<float>(c) / (n - 1);
      p[1] = static_cast<float>(r) / (n - 1);
      p[2] = height(p[0], p[1]);
    }
  std::vector<std::int32_t> faces;
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c) {
      const int a = r * n + c, b = a + 1, d = a + n, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

Mesh Flat(int n) {
  return Grid(n, [](float, float) { return 0.0f; });
}

std::vector<std::uint8_t> BorderFlags(const Mesh& mesh) {
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(mesh.GetVertexCount()), 0);
  MeshPostProcessingPool::FlagBoundaryByEdgeParity(mesh, flags.data());
  return flags;
}

bool SamePositionsAndFaces(const Mesh& a, const Mesh& b) {
  if (a.GetVertexCount() != b.GetVertexCount() || a.GetFaceCount() != b.GetFaceCount()) return false;
  for (int i = 0; i < 3 * a.GetVertexCount(); ++i)
    if (a.GetVertices()[i] != b.GetVertices()[i]) return false;
  for (int i = 0; i < 3 * a.GetFaceCount(); ++i)
    if (a.GetFaces()[i] != b.GetFaces()[i]) return false;
  return true;
}

TEST(MeshSimplificationQEM, LocksAndBoundaryEdges) {
  MeshSimplificationQEM qem;
  {
    // All locked: only the rebuild and the normals.
    const Mesh before = Flat(20);
    Mesh mesh = before;
    ASSERT_TRUE(qem.Simplify(mesh, 0.005f, std::vector<std::uint8_t>(400, 1)));
    EXPECT_TRUE(SamePositionsAndFaces(mesh, before));
    ASSERT_NE(mesh.GetNormals(), nullptr);
    EXPECT_NEAR(std::fabs(mesh.GetNormals()[3 * 210 + 2]), 1.0f, 1e-6f);
  }
  {
    // Interior locked, border free: the only edges between free vertices are border
    // edges, which never collapse, flat (cost 0) as they are. (Two corner diagonals
    // also join border vertices: one end of each is locked too.)
    const Mesh before = Flat(20);
    std::vector<std::uint8_t> locked = BorderFlags(before);
    for (std::uint8_t& l : locked) l = l ? 0 : 1;
    locked[18] = locked[18 * 20] = 1;
    Mesh mesh = before;
    ASSERT_TRUE(qem.Simplify(mesh, 0.005f, locked));
    EXPECT_TRUE(SamePositionsAndFaces(mesh, before));
  }
  {
    // Nothing locked: the flat interior collapses.
    Mesh mesh = Flat(20);
    ASSERT_TRUE(qem.Simplify(mesh, 0.005f, {}));
    EXPECT_LT(mesh.GetVertexCount(), 200);
  }
  {
    Mesh mesh = Flat(5);
    EXPECT_FALSE(qem.Simplify(mesh, 0.005f, std::vector<std::uint8_t>(3, 0)));  // flags of another mesh
    EXPECT_EQ(mesh.GetVertexCount(), 25);
  }
}

TEST(MeshSimplificationQEM, StopAndCandidateLimit) {
  MeshSimplificationQEM qem;
  {
    // A stop before the first pass: nothing collapses, the faces are still rebuilt.
    const Mesh before = Flat(20);
    Mesh mesh = before;
    SetRefineRunState(kRefineRunStopRequested);
    const bool done = qem.Simplify(mesh, 0.005f, {});
    SetRefineRunState(kRefineRunReady);
    ASSERT_TRUE(done);
    EXPECT_TRUE(SamePositionsAndFaces(mesh, before));
    EXPECT_NE(mesh.GetNormals(), nullptr);
  }
  {
    // Ten candidates a pass: later passes go on until nothing collapses. (Border
    // locked, as the driver does.)
    Mesh limited = Flat(20), free = Flat(20);
    const std::vector<std::uint8_t> border = BorderFlags(limited);
    qem.SetCandidateLimit(10);
    ASSERT_TRUE(qem.Simplify(limited, 0.005f, border));
    qem.SetCandidateLimit(MeshSimplificationQEM::kCandidateLimit);
    ASSERT_TRUE(qem.Simplify(free, 0.005f, border));
    std::printf("candidate limit 10: %d vertices left, unlimited: %d\n", limited.GetVertexCount(),
                free.GetVertexCount());
    // More than one pass of at most 10 collapses ran; the passes end once the first
    // ten candidates gathered all refuse (measured: 18 of 400 removed, 323 without
    // the limit).
    EXPECT_LT(limited.GetVertexCount(), 400 - 10);
    EXPECT_GT(limited.GetVertexCount(), free.GetVertexCount());
  }
}

// The plane quadrics of the mesh's faces, as the simplification accumulates them.
std::vector<Quadric> FaceQuadrics(const TriangleTable& table, std::int32_t n) {
  std::vector<Quadric> q(static_cast<std::size_t>(n));
  for (const TriangleTable::Record& t : table.Triangles()) {
    if (!TriangleTable::IsValid(t)) continue;
    const float *p0 = table.Position(t[0]), *p1 = table.Position(t[1]), *p2 = table.Position(t[2]);
    const double u[3] = {double(p0[0]) - p1[0], double(p0[1]) - p1[1], double(p0[2]) - p1[2]};
    const double v[3] = {double(p0[0]) - p2[0], double(p0[1]) - p2[1], double(p0[2]) - p2[2]};
    double nn[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double w = nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2];
    const double length = std::sqrt(w);
    for (double& x : nn) x /= length;
    const double d = -(nn[0] * p0[0] + nn[1] * p0[1] + nn[2] * p0[2]);
    for (int k = 0; k < 3; ++k) q[static_cast<std::size_t>(t[k])] += Quadric::FromPlane(nn[0], nn[1], nn[2], d, w);
  }
  return q;
}

TEST(MeshSimplificationQEM, ErrorBoundIsStrictOnTheSquaredCost) {
  // A bump: one raised vertex; only it and its right neighbour are free, so the one
  // candidate is that edge. Its cost decides against the squared bound.
  const int n = 9;
  const std::int32_t top = 4 * n + 4, right = top + 1;
  auto bumpy = [] { return Grid(9, [](float x, float y) { return (x == 0.5f && y == 0.5f) ? 0.02f : 0.0f; }); };
  Mesh probe = bumpy();
  std::vector<std::uint8_t> locked(static_cast<std::size_t>(n * n), 1);
  locked[top] = locked[right] = 0;
  TriangleTable table;
  table.BuildFromMesh(probe, locked.data());
  const std::vector<Quadric> quadrics = FaceQuadrics(table, n * n);
  CollapseCandidate c;
  c.a = top;
  c.b = right;
  ComputeCollapseCost(table, quadrics, c);
  ASSERT_GT(c.cost, 0.0f);
  const float bound = std::sqrt(c.cost);
  MeshSimplificationQEM qem;
  for (const auto& [factor, collapses] : std::map<float, bool>{{0.99f, false}, {1.01f, true}}) {
    Mesh mesh = bumpy();
    ASSERT_TRUE(qem.Simplify(mesh, bound * factor, locked));
    EXPECT_EQ(mesh.GetVertexCount(), collapses ? n * n - 1 : n * n) << factor;
  }
}

// A dome over [0, 1]^2 with noise of amplitude 1e-4 and an open border.
Mesh NoisyDome(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1e-4f, 1e-4f);
  return Grid(n, [&](float x, float y) { return 0.3f * (1.0f - (x - 0.5f) * (x - 0.5f) - (y - 0.5f) * (y - 0.5f)) + noise(random); });
}

struct Check {
  bool valid = true, manifold = true, unflipped = true;
};

Check Inspect(const Mesh& mesh) {
  Check check;
  const std::int32_t n = mesh.GetVertexCount();
  std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    const std::int32_t* f = mesh.GetFaces() + 3 * t;
    for (int k = 0; k < 3; ++k) {
      if (f[k] < 0 || f[k] >= n) check.valid = false;
      ++edges[{std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3])}];
    }
    if (!check.valid) return check;
    const float *p0 = mesh.GetVertices() + 3 * f[0], *p1 = mesh.GetVertices() + 3 * f[1], *p2 = mesh.GetVertices() + 3 * f[2];
    const float nz = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
    if (!(nz > 0.0f)) check.unflipped = false;  // the dome's faces all face +z
  }
  for (const auto& [edge, count] : edges)
    if (count > 2) check.manifold = false;
  return check;
}

TEST(MeshSimplificationQEM, ParallelPassesAgreeWithOneThread) {
  const int n = 448;  // 200,704 vertices
  std::map<std::uint32_t, std::int32_t> counts;
  MeshSimplificationQEM qem;
  const std::uint32_t all = std::max(2u, qem.ThreadCount());
  for (const std::uint32_t threads : {1u, all, all}) {
    Mesh mesh = NoisyDome(n, 11);
    const std::vector<std::uint8_t> border = BorderFlags(mesh);
    std::map<std::tuple<float, float, float>, int> borderPositions;
    for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v)
      if (border[static_cast<std::size_t>(v)])
        ++borderPositions[{mesh.GetVertices()[3 * v], mesh.GetVertices()[3 * v + 1], mesh.GetVertices()[3 * v + 2]}];
    qem.SetThreadCount(threads);
    ASSERT_TRUE(qem.Simplify(mesh, 0.005f, border));
    const Check check = Inspect(mesh);
    EXPECT_TRUE(check.valid);
    EXPECT_TRUE(check.manifold);
    EXPECT_TRUE(check.unflipped);
    // Every locked border vertex is still there, bit for bit.
    for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v)
      borderPositions.erase({mesh.GetVertices()[3 * v], mesh.GetVertices()[3 * v + 1], mesh.GetVertices()[3 * v + 2]});
    EXPECT_TRUE(borderPositions.empty()) << borderPositions.size() << " border vertices moved";
    EXPECT_LT(mesh.GetVertexCount(), n * n / 4);
    counts[threads] = mesh.GetVertexCount();
    std::printf("%u threads: %d vertices left\n", threads, mesh.GetVertexCount());
  }
  const double one = counts[1], many = counts[all];
  EXPECT_LT(std::fabs(many - one) / one, 0.05);
}

}  // namespace
}  // namespace quarra
