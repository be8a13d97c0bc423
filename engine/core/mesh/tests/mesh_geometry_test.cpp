// Smoothing, snapping, selection growth, edge distances, nearest-vertex queries, the
// curvature test and the small solvers, on generated meshes.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <thread>

#include "engine/core/geometry/EigenSymmetric3.h"
#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/tests/mesh_builders.h"

namespace quarra {
namespace {

using testing::MeshBuilder;

// Standard deviation of the vertices' distances from the origin, as the root of the mean square
// minus the squared mean. It says something about roundness only for a mesh centred on the origin,
// and it divides by the vertex count, so the mesh must not be empty.
double RadiusSpread(const Mesh& mesh) {
  double sum = 0, sum2 = 0;
  const std::int32_t n = mesh.GetVertexCount();
  for (std::int32_t v = 0; v < n; ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    sum += r;
    sum2 += r * r;
  }
  return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}

TEST(MeshGeometry, LaplacianSmoothing) {
  MeshBuilder grid;
  grid.Grid(8, 8, 0.5f);
  {
    Mesh mesh = grid.Build();
    MeshPostProcessingPool pool(&mesh);
    // Zero passes must leave the coordinates bit for bit as built, hence the exact comparison.
    SmoothLaplacian(pool, 0, 0.5f);
    EXPECT_EQ(std::vector<float>(mesh.GetVertices(), mesh.GetVertices() + 3 * 64), grid.xyz);
    SmoothLaplacian(pool, 3, 0.5f);
    bool boundaryMoved = false;
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const float* p = mesh.GetVertices() + 3 * (j * 8 + i);
        const float* q = grid.xyz.data() + 3 * (j * 8 + i);
        // Averaging neighbours that lie at z = 0 gives exactly 0, so no tolerance is needed.
        EXPECT_EQ(p[2], 0.0f);
        // Three rings in, the interior has not yet felt the boundary's pull.
        if (i >= 3 && i <= 4 && j >= 3 && j <= 4) {
          // A displacement travels one edge per pass. Columns and rows 3 and 4 are three edges
          // from the border at 0 or 7, so after three passes it has come only as far as indices 2
          // and 5.
          EXPECT_NEAR(p[0], q[0], 1e-5f);
          EXPECT_NEAR(p[1], q[1], 1e-5f);
        }
        // A border vertex has neighbours to one side only, so their average pulls it inwards. One
        // vertex that moves by more than 1e-3 is enough.
        if (i == 0 || j == 0 || i == 7 || j == 7)
          boundaryMoved |= std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) > 1e-3f;
      }
    EXPECT_TRUE(boundaryMoved);
  }
  {
    MeshBuilder sphere;
    sphere.Sphere(40, 20, 1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    for (float& c : sphere.xyz) c += noise(rng);
    Mesh mesh = sphere.Build();
    const double before = RadiusSpread(mesh);
    MeshPostProcessingPool pool(&mesh);
    SmoothLaplacian(pool, 3, 0.5f);
    // The spread is taken about the mean radius, so an even shrinking of the sphere, which this
    // kind of smoothing also causes, is not mistaken for leftover noise.
    EXPECT_LT(RadiusSpread(mesh), 0.6 * before);
  }
}

TEST(MeshGeometry, BilateralSmoothingKeepsAPlaneAndCalmsNoise) {
  MeshBuilder grid;
  grid.Grid(20, 20, 0.1f);
  Mesh flat = grid.Build();
  MeshPostProcessingPool flatPool(&flat);
  SmoothBilateral(flatPool, 0.1f, 0.02f, 0.3f);
  // Starting at 2 and stepping by 3 visits the z values of the 20 × 20 = 400 vertices.
  for (int c = 2; c < 3 * 400; c += 3) ASSERT_NEAR(flat.GetVertices()[c], 0.0f, 1e-6f);

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.005f, 0.005f);
  // Only z is disturbed, so the true surface remains the plane z = 0 and the sum of |z| below
  // measures the noise directly.
  for (std::size_t c = 2; c < grid.xyz.size(); c += 3) grid.xyz[c] = noise(rng);
  Mesh noisy = grid.Build();
  const auto roughness = [](const Mesh& m) {
    double s = 0;
    for (int c = 2; c < 3 * m.GetVertexCount(); c += 3) s += std::fabs(m.GetVertices()[c]);
    return s;
  };
  const double before = roughness(noisy);
  MeshPostProcessingPool pool(&noisy);
  SmoothBilateral(pool, 0.1f, 0.02f, 0.3f);
  EXPECT_LT(roughness(noisy), 0.8 * before);
}

TEST(MeshGeometry, QuantizeAndMorph) {
  {
    Mesh mesh;
    const float xyz[6] = {1.23456f, -1.23456f, 0, 0.99999f, -0.00004f, 3};
    mesh.SetVertices(2, xyz);
    MeshPostProcessingPool pool(&mesh);
    QuantizeVertices(pool, 10000);
    // Scaled values are cut towards zero, not rounded: 1.23456 becomes 12345.6, then 12345, then
    // 1.2345. The negative twin gives -1.2345, and -0.00004 scales to -0.4 and ends at 0.
    const float expected[6] = {1.2345f, -1.2345f, 0, 0.9999f, 0, 3};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(mesh.GetVertices()[c], expected[c], 1e-6f) << c;
    // Snapping again leaves the grid values where they are.
    for (int again = 0; again < 3; ++again) QuantizeVertices(pool, 10000);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(mesh.GetVertices()[c], expected[c], 1e-6f) << c;
  }
  {  // products beyond the int32 range stay at its ends; NaN becomes 0
    Mesh mesh;
    const float xyz[6] = {3e5f, -3e5f, std::nanf(""), 1e30f, -1e30f, 214748.0f};
    mesh.SetVertices(2, xyz);
    MeshPostProcessingPool pool(&mesh);
    QuantizeVertices(pool, 10000);
    // 3e5 × 10000 = 3e9 lies above the int32 maximum. The upper end is 2147483520 because that is
    // the largest float below 2^31, while -2^31 is itself a float. The last value scales to
    // 2147480000, which still fits and comes back unchanged.
    const float expected[6] = {2147483520.0f / 10000, -2147483648.0f / 10000, 0, 2147483520.0f / 10000,
                               -2147483648.0f / 10000, 214748.0f};
    // Floats near 214748 are 1/64, about 0.016, apart, so the tolerance has to be wider than in
    // the first block.
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(mesh.GetVertices()[c], expected[c], 0.02f) << c;
  }
  {  // moved vertices are found where they now are, though the tree was built before
    MeshBuilder b;
    b.Grid(8, 8, 0.5f, 10.3f, 10.3f);
    Mesh mesh = b.Build();
    MeshPostProcessingPool pool(&mesh);
    std::vector<VertexMatch> matches;
    const float corner[3] = {10, 10, 0};
    FindNearestVertices(pool, corner, 1, matches, 0.01f);
    // The closest vertex is still at (10.3, 10.3), about 0.42 away and far outside the 0.01
    // radius. This first search also has to come before the snapping, or there would be no earlier
    // tree to go stale.
    EXPECT_TRUE(matches.empty());
    // At scale 1, both 10.3 and 10.8 are cut to 10, so four vertices land on the queried corner.
    // The query still yields a single match.
    QuantizeVertices(pool, 1);
    FindNearestVertices(pool, corner, 1, matches, 0.01f);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].distance, 0.0f);
  }
  MeshBuilder grid;
  grid.Grid(7, 7, 1);
  Mesh mesh = grid.Build();
  MeshPostProcessingPool pool(&mesh);
  // Row 3, column 3 of the 7 × 7 grid, index 24, far enough in that its whole ring of neighbours
  // exists.
  const std::int32_t centre = 3 * 7 + 3;
  std::vector<std::uint8_t> flags(49, 0);
  flags[centre] = 1;
  // The calls edit the flags in place, so each starts from the result of the one before. Mode 2
  // leaves a lone flag as it is, mode 1 adds exactly the direct neighbours, and mode 0 takes that
  // ring away again.
  MorphVertexFlags(pool, flags.data(), 2);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
  MorphVertexFlags(pool, flags.data(), 1);
  const ConnectionLists* vt = pool.GetVtConnections();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1 + vt->Count(centre));
  for (const std::int32_t u : (*vt)[centre]) EXPECT_EQ(flags[u], 1);
  MorphVertexFlags(pool, flags.data(), 0);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
  EXPECT_EQ(flags[centre], 1);
}

// Plain Dijkstra over the triangle edges, for comparison.
std::vector<double> EdgeDistances(const MeshBuilder& b, std::int32_t source) {
  const std::int32_t n = b.VertexCount();
  std::vector<std::vector<std::int32_t>> adj(n);
  for (std::size_t t = 0; t < b.faces.size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      // An edge shared by two triangles is entered twice. The repeats cost a little time but
      // cannot change a distance.
      adj[b.faces[t + k]].push_back(b.faces[t + (k + 1) % 3]);
      adj[b.faces[t + (k + 1) % 3]].push_back(b.faces[t + k]);
    }
  std::vector<double> dist(n, 1e30);
  using Item = std::pair<double, std::int32_t>;
  // std::greater turns the queue into a min-heap, ordered by distance first.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  dist[source] = 0;
  heap.push({0, source});
  while (!heap.empty()) {
    const auto [d, v] = heap.top();
    heap.pop();
    // Entries are not updated inside the heap. A vertex is pushed again whenever its distance
    // improves, and its older, longer entries are dropped here.
    if (d > dist[v]) continue;
    for (const std::int32_t u : adj[v]) {
      const float* p = &b.xyz[3 * v];
      const float* q = &b.xyz[3 * u];
      const double e = std::sqrt(std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2));
      // The assignment inside the braces records the new distance and queues that same value. The
      // strict comparison keeps equal routes from being queued again.
      if (d + e < dist[u]) heap.push({dist[u] = d + e, u});
    }
  }
  return dist;
}

TEST(MeshGeometry, EdgeDistancesAndShortestPathMatchDijkstra) {
  MeshBuilder grid;
  grid.Grid(30, 30, 0.3f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> bump(-0.1f, 0.1f);
  for (std::size_t c = 2; c < grid.xyz.size(); c += 3) grid.xyz[c] = bump(rng);
  Mesh mesh = grid.Build();
  MeshPostProcessingPool pool(&mesh);
  const std::int32_t source = 15 * 30 + 15;
  const std::vector<double> exact = EdgeDistances(grid, source);

  std::vector<float> dist(900, kNoDistance);
  // The filler 7 is a valid vertex index, so finding -1 later proves that the call itself wrote
  // the entry.
  std::vector<std::int32_t> pred(900, 7);
  // The caller seeds the search: the source starts at 0 and the other vertices at kNoDistance.
  dist[source] = 0;
  PropagateDistances(pool, dist.data(), 5, pred.data(), &source, 1);
  int far = 0;
  for (std::int32_t v = 0; v < 900; ++v) {
    // Vertices between 4.99 and 5.01 are not judged, since float sums may fall on either side of
    // the limit 5 where the double reference does not.
    if (exact[v] < 4.99) {
      EXPECT_NEAR(dist[v], exact[v], 1e-3) << v;
    } else if (exact[v] > 5.01) {
      EXPECT_EQ(dist[v], kNoDistance) << v;
      EXPECT_EQ(pred[v], -1);
      ++far;
    }
  }
  // Without this, the checks beyond the limit could pass by never having run.
  EXPECT_GT(far, 0);
  EXPECT_EQ(pred[source], -1);

  const std::int32_t target = 2 * 30 + 27;
  ShortestPathMap path;
  FindShortestPath(pool, path, source, target, 100);
  ASSERT_TRUE(path.count(target));
  EXPECT_NEAR(path[target].distance, exact[target], 1e-3);
  std::int32_t steps = 0;
  // Follows the predecessors back to the source. A path has fewer than 900 steps on 900 vertices,
  // so a cycle fails here instead of looping forever, and at() throws if a link is missing.
  for (std::int32_t v = target; v != source; v = path.at(v).predecessor) ASSERT_LT(++steps, 900);

  ShortestPathMap alone;
  FindShortestPath(pool, alone, source, source, 100);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[source].distance, 0.0f);
  EXPECT_EQ(alone[source].predecessor, -1);
}

TEST(MeshGeometry, NearestVerticesInOrderAndFromManyThreads) {
  MeshBuilder grid;
  grid.Grid(50, 50, 0.1f);
  Mesh mesh = grid.Build();
  MeshPostProcessingPool pool(&mesh);
  std::vector<float> points;
  // Point i lies beside column i of row 3, vertex 3 × 50 + i, offset by (0.02, 0.01, 0.01). That
  // is about 0.0245 away, within the radius of 0.1.
  for (int i = 0; i < 10; ++i) points.insert(points.end(), {0.1f * i + 0.02f, 0.31f, 0.01f});
  points.insert(points.end(), {50, 50, 50});  // far from everything
  std::vector<VertexMatch> matches;
  FindNearestVertices(pool, points.data(), 11, matches, 0.1f);
  // The eleventh point gets no entry at all, so results must be tied to their points through the
  // query field, not by position.
  ASSERT_EQ(matches.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(matches[i].query, i);
    EXPECT_EQ(matches[i].vertex, 3 * 50 + i);
    EXPECT_NEAR(matches[i].distance, std::sqrt(0.02f * 0.02f + 0.01f * 0.01f + 0.01f * 0.01f), 1e-4f);
  }

  // A fresh pool queried from several threads at once: the tree is built once.
  MeshPostProcessingPool shared(&mesh);
  // One result vector per thread, so that the pool is the only thing written to in common.
  std::vector<std::vector<VertexMatch>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { FindNearestVertices(shared, points.data(), 11, results[t], 0.1f); });
  for (auto& th : threads) th.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i].vertex, matches[i].vertex);
  }

  // The call is given no buffer size, so the caller must provide enough room; 30 is well above the
  // 9 expected.
  std::vector<VertexMatch> near(30);
  std::int32_t count = 0;
  const float query[1][3] = {{0.5f, 0.5f, 0}};
  // The radius 0.15 takes in the diagonal neighbours at 0.141 but not the next vertices along a
  // row at 0.2.
  FindVerticesNearPoints(pool, query, 1, near.data(), count, 0.15);
  EXPECT_EQ(count, 9);  // the vertex itself and its 8 grid neighbours within 0.15
}

TEST(MeshGeometry, CurvedPatch) {
  MeshBuilder flat;
  flat.Grid(40, 40, 0.5f);
  Mesh plane = flat.Build();
  MeshPostProcessingPool planePool(&plane);
  std::vector<std::int32_t> all(1600);
  for (int v = 0; v < 1600; ++v) all[v] = v;
  EXPECT_FALSE(IsCurvedPatch(planePool, all));
  EXPECT_FALSE(IsCurvedPatch(planePool, std::vector<std::int32_t>(all.begin(), all.begin() + 499)));

  MeshBuilder tube;
  tube.Cylinder(100, 30, 2, 0.15f, 0, 0);
  Mesh cylinder = tube.Build();
  MeshPostProcessingPool pool(&cylinder);
  std::vector<std::int32_t> ring(3000);
  for (int v = 0; v < 3000; ++v) ring[v] = v;
  EXPECT_TRUE(IsCurvedPatch(pool, ring));
  // The same tube counts as curved with 3000 vertices but not with its first 499: a patch that
  // small is turned down whatever its shape.
  EXPECT_FALSE(IsCurvedPatch(pool, std::vector<std::int32_t>(ring.begin(), ring.begin() + 499)));
}

TEST(MeshGeometry, EigenSymmetric3AgreesWithReference) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-2, 2);
  for (int trial = 0; trial < 300; ++trial) {
    Eigen::Matrix3f a;
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) a(r, c) = a(c, r) = value(rng);
    // With these zeros the first axis is already an eigenvector, which exercises the case where
    // there is nothing to rotate away.
    if (trial % 10 == 0) a(0, 1) = a(1, 0) = a(0, 2) = a(2, 0) = 0;  // already partly diagonal
    float m[9], ev[3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[3 * r + c] = a(r, c);
    // The matrix is overwritten with the eigenvectors, one per column, so the checks below use the
    // untouched copy in a.
    EigenSymmetric3(m, ev);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> reference(a);
    for (int i = 0; i < 3; ++i) {
      // Eigen returns the eigenvalues in increasing order, so comparing by index also checks the
      // order.
      EXPECT_NEAR(ev[i], reference.eigenvalues()[i], 1e-4f) << trial;
      const Eigen::Vector3f v(m[i], m[3 + i], m[6 + i]);
      EXPECT_NEAR(v.norm(), 1, 1e-4f);
      // An eigenvector is fixed only up to its sign, so the defining equation a·v = λ·v is tested
      // instead of comparing with the reference's vectors.
      EXPECT_LT((a * v - ev[i] * v).norm(), 1e-4f) << trial;
    }
  }
  float bad[9] = {std::numeric_limits<float>::quiet_NaN(), 1, 0, 1, 2, 0, 0, 0, 3};
  float ev[3];
  EigenSymmetric3(bad, ev);  // returns: the sweeps are capped
}

TEST(MeshGeometry, SolveBasisCoordinates) {
  const float v[3] = {0.5f, -2, 3};
  // The 7s show that a failed solve really writes zeros and does not just leave the output alone.
  float out[3] = {7, 7, 7};
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, xy[3] = {1, 1, 0};
  // x, y and xy all lie in the plane z = 0, so they span no volume and cannot reach the target's z
  // of 3.
  EXPECT_FALSE(SolveBasisCoordinates(v, x, y, xy, out));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  ASSERT_TRUE(SolveBasisCoordinates(v, x, y, z, out));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], v[i]);
  const float b3[3] = {1, 1, 1};
  // A skewed basis, where the third vector adds to all three axes: its coordinate must be 3, which
  // leaves 0.5 - 3 = -2.5 for x and -2 - 3 = -5 for y.
  ASSERT_TRUE(SolveBasisCoordinates(v, x, y, b3, out));
  EXPECT_NEAR(out[0] + out[2], v[0], 1e-6f);
  EXPECT_NEAR(out[1] + out[2], v[1], 1e-6f);
  EXPECT_NEAR(out[2], v[2], 1e-6f);
  EXPECT_FALSE(SolveBasisCoordinates(nullptr, x, y, z, out));
}

}  // namespace
}  // namespace quarra
