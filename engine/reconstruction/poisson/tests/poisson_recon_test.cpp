#include "engine/reconstruction/poisson/PoissonRecon.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/tests/surface_fixtures.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"
#include "engine/refine/RefineRunState.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;
using testing::Crown;
using testing::Inspect;
using testing::MeshReport;
using testing::Sphere;
using testing::Surface;
using testing::Torus;
using Vec = std::array<double, 3>;

// The surface's samples; with `roiHalf` the half x > 0 is the region of interest.
class SurfaceStream : public quarra::testing::SampleListStream {
 public:
  explicit SurfaceStream(const Surface& s, bool roiHalf = false)
      : SampleListStream(s.samples, roiHalf ? std::function<bool(const double*)>([](const double* p) { return p[0] > 0; })
                                            : std::function<bool(const double*)>()) {}
};


TEST(RunPoissonRecon, ClosedFixturesGiveClosedOutwardSurfacesNearTheTruth) {
  FreshAllocator fresh;
  ConsoleLines quiet;
  struct Case {
    const char* name;
    Surface surface;
    float resolution;
    int euler;
  };
  const Case cases[] = {{"sphere", Sphere(40000, 10, 3), 0.5f, 2},
                        {"torus", Torus(60000, 8, 3, 4), 0.5f, 0},
                        {"crown", Crown(60000, 6), 0.25f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceStream stream(c.surface);
    Mesh mesh;
    const int threads = 4;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunPoissonRecon(&threads, stream, c.resolution, mesh));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const MeshReport r = Inspect(mesh, c.surface);
    std::printf("%s: %d vertices %d faces closed %d euler %d volume %g to truth %g / %g, from %g / %g (%.2f s)\n",
                c.name, mesh.GetVertexCount(), mesh.GetFaceCount(), r.closed, r.euler, r.volume, r.meanToTruth,
                r.maxToTruth, r.meanFromTruth, r.maxFromTruth, seconds);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.euler, c.euler);
    EXPECT_GT(r.volume, 0);
    // In finest widths, measured: to the truth mean 0.008-0.056, max 0.03-0.48; from the
    // samples to the nearest vertex mean 0.37, max 0.76-0.82.
    EXPECT_LT(r.meanToTruth, 0.15 * c.resolution);
    EXPECT_LT(r.maxToTruth, 1.0 * c.resolution);
    EXPECT_LT(r.meanFromTruth, 0.6 * c.resolution);
    EXPECT_LT(r.maxFromTruth, 1.5 * c.resolution);
    EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
  }
}

// Half the sphere one depth finer: the cells of both depths meet at x = 0 without a
// crack, and the team size changes nothing but the order of the output.
TEST(RunPoissonRecon, ARegionOfInterestMeetsTheCoarserSurfaceWithoutCracksOnOneAndEightThreads) {
  FreshAllocator fresh;
  ConsoleLines quiet;
  const Surface sphere = Sphere(30000, 10, 5);
  MeshReport reports[2];
  int counts[2][2] = {};
  const int teams[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    SurfaceStream stream(sphere, true);
    Mesh mesh;
    ASSERT_TRUE(RunPoissonRecon(&teams[k], stream, 1.0f, mesh));
    reports[k] = Inspect(mesh, sphere);
    counts[k][0] = mesh.GetVertexCount();
    counts[k][1] = mesh.GetFaceCount();
    std::printf("roi %d threads: %d vertices %d faces closed %d euler %d mean %g max %g\n", teams[k], counts[k][0],
                counts[k][1], reports[k].closed, reports[k].euler, reports[k].meanToTruth, reports[k].maxToTruth);
    EXPECT_TRUE(reports[k].closed);
    EXPECT_EQ(reports[k].euler, 2);
    EXPECT_GT(reports[k].volume, 0);
    EXPECT_LT(reports[k].maxToTruth, 0.5);
    // Finer on the region's side: more vertices there.
    int positive = 0;
    for (int i = 0; i < mesh.GetVertexCount(); ++i) positive += mesh.GetVertices()[3 * i] > 0;
    EXPECT_GT(positive, 2 * (mesh.GetVertexCount() - positive));
  }
  EXPECT_EQ(counts[0][0], counts[1][0]);
  EXPECT_EQ(counts[0][1], counts[1][1]);
  EXPECT_NEAR(reports[0].meanToTruth, reports[1].meanToTruth, 1e-9);
  EXPECT_NEAR(reports[0].maxToTruth, reports[1].maxToTruth, 1e-9);
}

// A stream over fixed samples that asks for a stop at the end of pass `stopAfterPass`.
class ListStream : public quarra::testing::SampleListStream {
 public:
  explicit ListStream(std::vector<std::array<double, 6>> s, int stopAfterPass = 0)
      : SampleListStream(std::move(s), {}, [stopAfterPass](int pass) {
          if (pass == stopAfterPass) SetRefineRunState(kRefineRunStopRequested);
        }) {}
};

TEST(RunPoissonRecon, BadInputAndStopsGiveFalseAnEmptyMeshAndAResetAllocator) {
  FreshAllocator fresh;
  const Surface sphere = Sphere(3000, 10, 7);
  auto with = [&](auto change) {
    std::vector<std::array<double, 6>> s = sphere.samples;
    change(s);
    return s;
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::array<double, 6>> samples;
    float resolution;
    int stopAfterPass;   // the stream asks for a stop at the end of this pass
    bool stopBefore;     // a stop is pending before the call
    int failBlock;       // the k-th node block allocation fails
  };
  const Case cases[] = {
      {"resolution 0", sphere.samples, 0.0f, 0, false, 0},
      {"resolution -1", sphere.samples, -1.0f, 0, false, 0},
      {"resolution NaN", sphere.samples, std::nanf(""), 0, false, 0},
      {"coincident points", with([](auto& s) { for (auto& p : s) p = {1, 2, 3, 0, 0, 1}; }), 0.5f, 0, false, 0},
      {"an infinite point", with([&](auto& s) { s[5][1] = inf; }), 0.5f, 0, false, 0},
      {"extent 2^18 resolutions", with([](auto& s) { s[0][0] = 262144.0 * 0.5; }), 0.5f, 0, false, 0},
      {"all normals zero", with([](auto& s) { for (auto& p : s) p[3] = p[4] = p[5] = 0; }), 0.5f, 0, false, 0},
      {"stop before the call", sphere.samples, 0.5f, 0, true, 0},
      {"stop while the tree grows", sphere.samples, 0.5f, 3, false, 0},
      {"node blocks run out", sphere.samples, 0.5f, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleLines lines;
    ListStream stream(c.samples, c.stopAfterPass);
    Mesh mesh;
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::int32_t f[3] = {0, 1, 2};
    ASSERT_TRUE(mesh.SetVertices(3, v) && mesh.SetFaces(1, f));
    SetRefineRunState(c.stopBefore ? kRefineRunStopRequested : kRefineRunReady);
    nodeAllocator.FailBlockAllocationForTesting(c.failBlock);
    const int threads = 3;
    EXPECT_FALSE(RunPoissonRecon(&threads, stream, c.resolution, mesh));
    SetRefineRunState(kRefineRunReady);
    nodeAllocator.FailBlockAllocationForTesting(0);
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetFaceCount(), 0);
    EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
    EXPECT_FALSE(useNodeAllocator.load());
    EXPECT_EQ(NodeCounter(), 0);
    bool errorLine = false, depthLine = false;
    for (const auto& [stream, text] : lines.lines) {
      errorLine = errorLine || (stream == ConsoleStream::Err && text.find("[ERROR]") != std::string::npos);
      depthLine = depthLine || text.rfind("Depth: ", 0) == 0;
    }
    // A stop is the caller's own request: no error line for it; before the call not
    // even the depth. (Rejected depths go to the log, not to these lines.)
    if (c.stopBefore || c.stopAfterPass) {
      EXPECT_FALSE(errorLine);
    }
    if (c.stopBefore) {
      EXPECT_FALSE(depthLine);
    }
  }
}

// The entry on coloured meshing points: each octant's colour reaches the vertices
// away from the octant borders; an empty set leaves the mesh as it was.
TEST(PoissonMeshReconCPU, ColoursByOctantAndKeepsTheMeshOfAnEmptySet) {
  FreshAllocator fresh;
  ConsoleLines quiet;
  const Surface sphere = Sphere(30000, 10, 11);
  const MeshingPoints points = testing::ToOctantColouredPoints(sphere);
  const int threads = 4;
  Mesh mesh;
  ASSERT_TRUE(PoissonMeshReconCPU(&threads, points, 0.5f, mesh, nullptr, 0.25f));
  ASSERT_GT(mesh.GetVertexCount(), 1000);
  const MeshReport r = Inspect(mesh, sphere);
  EXPECT_TRUE(r.closed);  // every vertex lies near the samples: nothing trimmed
  EXPECT_GT(testing::CountOctantColours(mesh, 0.0f), mesh.GetVertexCount() / 2);

  MeshingPoints empty;
  Mesh kept = mesh;
  EXPECT_TRUE(PoissonMeshReconCPU(&threads, empty, 0.5f, kept, nullptr, 0.25f));
  EXPECT_EQ(kept.GetVertexCount(), mesh.GetVertexCount());
  EXPECT_EQ(kept.GetFaceCount(), mesh.GetFaceCount());
}

// An open height field: the closed surface around it is cut back to one sheet with
// one border near the samples' border (Euler characteristic 1).
TEST(PoissonMeshReconCPU, TrimsAnOpenHeightFieldToOneSheet) {
  FreshAllocator fresh;
  ConsoleLines quiet;
  const MeshingPoints points = testing::HeightFieldPoints(40000, 13);
  const auto height = testing::HeightFieldAt;
  const int threads = 4;
  Mesh mesh;
  ASSERT_TRUE(PoissonMeshReconCPU(&threads, points, 0.5f, mesh, nullptr, 0.25f));
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  std::map<std::pair<int, int>, int> edges;
  for (int t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  // Border edges, each vertex of the border in two of them (one loop or several).
  std::map<int, std::vector<int>> border;
  double maxHeightError = 0, innermost = 0;
  for (const auto& [e, n] : edges) {
    ASSERT_LE(n, 2);
    if (n == 1) {
      border[e.first].push_back(e.second);
      border[e.second].push_back(e.first);
    }
  }
  for (int i = 0; i < mesh.GetVertexCount(); ++i)
    maxHeightError = std::max(maxHeightError, static_cast<double>(std::abs(v[3 * i + 2] - height(v[3 * i], v[3 * i + 1]))));
  for (const auto& [i, next] : border) {
    ASSERT_EQ(next.size(), 2u);
    innermost = std::max(innermost, 8.0 - std::max(std::abs(v[3 * i]), std::abs(v[3 * i + 1])));
  }
  // Walk one loop: it holds every border vertex.
  std::size_t loop = 0;
  for (int prev = -1, k = border.begin()->first;;) {
    const int next = border[k][0] == prev ? border[k][1] : border[k][0];
    prev = k;
    k = next;
    ++loop;
    if (k == border.begin()->first) break;
  }
  EXPECT_EQ(loop, border.size());
  const int euler = mesh.GetVertexCount() - static_cast<int>(edges.size()) + mesh.GetFaceCount();
  std::printf("height field: %d vertices euler %d border %zu innermost %g height error %g\n", mesh.GetVertexCount(),
              euler, border.size(), innermost, maxHeightError);
  EXPECT_EQ(euler, 1);
  EXPECT_LT(innermost, 1.0);
  EXPECT_LT(maxHeightError, 0.25);
}

}  // namespace
}  // namespace quarra::poisson
