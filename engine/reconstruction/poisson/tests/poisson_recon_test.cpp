#include "engine/reconstruction/poisson/PoissonRecon.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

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
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  for (int i = 0; i < count; ++i) {
    double v[3] = {g(rng), g(rng), g(rng)};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    s.samples.push_back({v[0] / l * radius, v[1] / l * radius, v[2] / l * radius, v[0] / l, v[1] / l, v[2] / l});
  }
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

class SurfaceStream : public PointStream {
 public:
  explicit SurfaceStream(const Surface& s, bool roiHalf = false) : s_(s), roiHalf_(roiHalf) {}
  bool IsInRegion(const double p[3]) const override { return roiHalf_ && p[0] > 0; }
  void Rewind() override { next_ = 0; }
  bool NextPoint(double p[3], double n[3]) override {
    if (next_ >= s_.samples.size()) return false;
    for (int a = 0; a < 3; ++a) {
      p[a] = s_.samples[next_][static_cast<std::size_t>(a)];
      n[a] = s_.samples[next_][static_cast<std::size_t>(a) + 3];
    }
    ++next_;
    return true;
  }

 private:
  const Surface& s_;
  bool roiHalf_;
  std::size_t next_ = 0;
};

struct MeshReport {
  bool closed = true;      // every edge in exactly two triangles, once each way
  int euler = 0;           // V - E + F over the used vertices
  double volume = 0;       // signed: positive when the triangles face outwards
  double meanToTruth = 0, maxToTruth = 0;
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
  const Case cases[] = {{"sphere", Sphere(40000, 10, 3), 0.5f, 2}, {"torus", Torus(60000, 8, 3, 4), 0.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceStream stream(c.surface);
    Mesh mesh;
    const int threads = 4;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunPoissonRecon(&threads, stream, c.resolution, mesh));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const MeshReport r = Inspect(mesh, c.surface);
    std::printf("%s: %d vertices %d faces closed %d euler %d volume %g mean %g max %g (%.2f s)\n", c.name,
                mesh.GetVertexCount(), mesh.GetFaceCount(), r.closed, r.euler, r.volume, r.meanToTruth, r.maxToTruth,
                seconds);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.euler, c.euler);
    EXPECT_GT(r.volume, 0);
    EXPECT_LT(r.meanToTruth, 0.25 * c.resolution);
    EXPECT_LT(r.maxToTruth, 1.0 * c.resolution);
    EXPECT_EQ(nodeAllocator.BlockCount(), 0u);
  }
}

// Half the sphere one depth finer: the cells of both depths meet at x = 0 without a
// crack, and the team size changes nothing but the order of the output.
TEST(RunPoissonRecon, ARegionOfInterestMeetsTheCoarserSurfaceWithoutCracks) {
  FreshAllocator fresh;
  ConsoleLines quiet;
  const Surface sphere = Sphere(60000, 10, 5);
  MeshReport reports[2];
  int counts[2][2] = {};
  const int teams[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    SurfaceStream stream(sphere, true);
    Mesh mesh;
    ASSERT_TRUE(RunPoissonRecon(&teams[k], stream, 0.5f, mesh));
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

}  // namespace
}  // namespace quarra::poisson
