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
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"
#include "engine/refine/RefineRunState.h"

namespace quarra::poisson {
namespace {

using testing::ConsoleLines;
using testing::FreshAllocator;
using Vec = std::array<double, 3>;

// Samples of a closed analytic surface: position and outward unit normal.
struct Surface {
  std::vector<std::array<double, 6>> samples;
  // Distance of a point from the true surface.
  std::function<double(const Vec&)> distance;
};

Surface Sphere(int count, double radius, unsigned seed) {
  Surface s;
  s.samples = quarra::testing::SphereSampleList(count, radius, seed);
  s.distance = [radius](const Vec& p) { return std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - radius); };
  return s;
}

// Torus about the z axis, uniform in its two angles (denser inside: still covered).
Surface Torus(int count, double major, double minor, unsigned seed) {
  Surface s;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 2 * M_PI);
  for (int i = 0; i < count; ++i) {
    const double a = u(rng), b = u(rng);
    const double n[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
    const double c[3] = {major * std::cos(a), major * std::sin(a), 0};
    s.samples.push_back({c[0] + minor * n[0], c[1] + minor * n[1], c[2] + minor * n[2], n[0], n[1], n[2]});
  }
  s.distance = [major, minor](const Vec& p) {
    const double q = std::sqrt(p[0] * p[0] + p[1] * p[1]) - major;
    return std::abs(std::sqrt(q * q + p[2] * p[2]) - minor);
  };
  return s;
}

// A crown-like closed surface, star-shaped about the origin: a squat ellipsoid whose
// top carries four cusps split by a fissure. Radius over the unit direction u.
double CrownRadius(const Vec& u) {
  double r = 1.0 / std::sqrt(u[0] * u[0] / 25 + u[1] * u[1] / 20 + u[2] * u[2] / 12);
  for (int k = 0; k < 4; ++k) {
    const double a = M_PI / 4 + k * M_PI / 2;
    const Vec c = {0.55 * std::cos(a), 0.55 * std::sin(a), 0.63};
    const double d2 = (u[0] - c[0]) * (u[0] - c[0]) + (u[1] - c[1]) * (u[1] - c[1]) + (u[2] - c[2]) * (u[2] - c[2]);
    r += 1.2 * std::exp(-d2 / 0.06);
  }
  if (u[2] > 0) r -= 0.8 * u[2] * std::exp(-u[0] * u[0] / 0.01);  // the fissure across the top
  return r;
}

Surface Crown(int count, unsigned seed) {
  Surface s;
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  auto point = [](Vec u) {
    const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= l;
    const double r = CrownRadius(u);
    return Vec{r * u[0], r * u[1], r * u[2]};
  };
  // F(p) = |p| - r(p / |p|) is negative inside; its gradient is the outward normal.
  auto f = [](const Vec& p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return l - CrownRadius({p[0] / l, p[1] / l, p[2] / l});
  };
  std::vector<Vec> truth;
  for (int i = 0; i < count; ++i) {
    const Vec p = point({g(rng), g(rng), g(rng)});
    Vec n;
    for (int a = 0; a < 3; ++a) {
      Vec hi = p, lo = p;
      hi[static_cast<std::size_t>(a)] += 1e-5;
      lo[static_cast<std::size_t>(a)] -= 1e-5;
      n[static_cast<std::size_t>(a)] = f(hi) - f(lo);
    }
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    s.samples.push_back({p[0], p[1], p[2], n[0] / l, n[1] / l, n[2] / l});
  }
  // Distance: to the nearest of many more points of the surface (an upper bound that is
  // within their spacing of the true one).
  for (int i = 0; i < 400000; ++i) truth.push_back(point({g(rng), g(rng), g(rng)}));
  auto grid = std::make_shared<std::map<std::array<int, 3>, std::vector<Vec>>>();
  for (const Vec& p : truth) (*grid)[{int(std::floor(p[0])), int(std::floor(p[1])), int(std::floor(p[2]))}].push_back(p);
  s.distance = [grid](const Vec& p) {
    double best = 1e9;
    const int c[3] = {int(std::floor(p[0])), int(std::floor(p[1])), int(std::floor(p[2]))};
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const auto it = grid->find({c[0] + i, c[1] + j, c[2] + k});
          if (it == grid->end()) continue;
          for (const Vec& q : it->second)
            best = std::min(best, (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        }
    return std::sqrt(best);
  };
  return s;
}

// The surface's samples; with `roiHalf` the half x > 0 is the region of interest.
class SurfaceStream : public quarra::testing::SampleListStream {
 public:
  explicit SurfaceStream(const Surface& s, bool roiHalf = false)
      : SampleListStream(s.samples, roiHalf ? std::function<bool(const double*)>([](const double* p) { return p[0] > 0; })
                                            : std::function<bool(const double*)>()) {}
};

struct MeshReport {
  bool closed = true;      // every edge in exactly two triangles, once each way
  int euler = 0;           // V - E + F over the used vertices
  double volume = 0;       // signed: positive when the triangles face outwards
  double meanToTruth = 0, maxToTruth = 0;
  // From every 20th sample to the nearest vertex (an upper bound of the distance to
  // the triangles).
  double meanFromTruth = 0, maxFromTruth = 0;
};

MeshReport Inspect(const Mesh& mesh, const Surface& truth) {
  MeshReport r;
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  std::map<std::pair<int, int>, int> directed;
  std::set<int> used;
  for (int t = 0; t < mesh.GetFaceCount(); ++t) {
    Vec p[3];
    for (int k = 0; k < 3; ++k) {
      const int a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      ++directed[{a, b}];
      used.insert(a);
      for (int c = 0; c < 3; ++c) p[k][static_cast<std::size_t>(c)] = v[3 * a + c];
    }
    r.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6;
  }
  int edges = 0;
  for (const auto& [e, n] : directed) {
    const auto back = directed.find({e.second, e.first});
    if (n != 1 || back == directed.end() || back->second != 1) r.closed = false;
    if (e.first < e.second) ++edges;
  }
  r.euler = static_cast<int>(used.size()) - edges + mesh.GetFaceCount();
  for (int i : used) {
    const double d = truth.distance({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
    r.meanToTruth += d / static_cast<double>(used.size());
    r.maxToTruth = std::max(r.maxToTruth, d);
  }
  int probes = 0;
  for (std::size_t k = 0; k < truth.samples.size(); k += 20, ++probes) {
    const auto& p = truth.samples[k];
    double best = 1e30;
    for (int i : used) {
      const double dx = v[3 * i] - p[0], dy = v[3 * i + 1] - p[1], dz = v[3 * i + 2] - p[2];
      best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    r.meanFromTruth += std::sqrt(best);
    r.maxFromTruth = std::max(r.maxFromTruth, std::sqrt(best));
  }
  r.meanFromTruth /= std::max(probes, 1);
  return r;
}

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
  MeshingPoints points;
  for (const auto& s : sphere.samples) {
    for (double c : s) points.points.push_back(static_cast<float>(c));
    for (int a = 0; a < 3; ++a) points.colors.push_back(s[static_cast<std::size_t>(a)] > 0 ? 255 : 0);
    points.weights.push_back(1.0f);
  }
  const int threads = 4;
  Mesh mesh;
  ASSERT_TRUE(PoissonMeshReconCPU(&threads, points, 0.5f, mesh, nullptr, 0.25f));
  ASSERT_GT(mesh.GetVertexCount(), 1000);
  const MeshReport r = Inspect(mesh, sphere);
  EXPECT_TRUE(r.closed);  // every vertex lies near the samples: nothing trimmed
  const float* v = mesh.GetVertices();
  const float* colour = mesh.GetColors();
  ASSERT_NE(colour, nullptr);
  int checked = 0;
  for (int i = 0; i < mesh.GetVertexCount(); ++i) {
    bool away = true;
    for (int a = 0; a < 3; ++a) away = away && std::abs(v[3 * i + a]) > 1.0f;
    if (!away) continue;
    ++checked;
    for (int a = 0; a < 3; ++a) ASSERT_EQ(colour[3 * i + a], v[3 * i + a] > 0 ? 1.0f : 0.0f) << i;
  }
  EXPECT_GT(checked, mesh.GetVertexCount() / 2);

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
  MeshingPoints points;
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(-8, 8);
  auto height = [](double x, double y) { return 1.5 * std::sin(0.4 * x) * std::cos(0.3 * y); };
  for (int i = 0; i < 40000; ++i) {
    const double x = u(rng), y = u(rng);
    const double gx = 1.5 * 0.4 * std::cos(0.4 * x) * std::cos(0.3 * y), gy = -1.5 * 0.3 * std::sin(0.4 * x) * std::sin(0.3 * y);
    const double l = std::sqrt(gx * gx + gy * gy + 1);
    const float p[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(height(x, y)),
                        static_cast<float>(-gx / l), static_cast<float>(-gy / l), static_cast<float>(1 / l)};
    points.points.insert(points.points.end(), p, p + 6);
    points.colors.insert(points.colors.end(), {200, 100, 50});
    points.weights.push_back(1.0f);
  }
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
