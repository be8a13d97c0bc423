#include "engine/reconstruction/driver/SurfaceReconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();

MeshingPoints SpherePoints(int count, float radius, unsigned seed) {
  MeshingPoints points;
  std::mt19937 rng(seed);
  std::normal_distribution<float> g;
  for (int i = 0; i < count; ++i) {
    float v[3] = {g(rng), g(rng), g(rng)};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float c : v) points.points.push_back(c / l * radius);
    for (float c : v) points.points.push_back(c / l);
    points.colors.insert(points.colors.end(), {120, 60, 30});
    points.weights.push_back(1.0f);
  }
  return points;
}

// The mesh the CPU reconstruction alone makes of the points.
Mesh CpuMesh(const MeshingPoints& points, const RefineParameters& parameters) {
  const int threads = 2;
  Mesh mesh;
  EXPECT_TRUE(poisson::PoissonMeshReconCPU(&threads, points, parameters.resolution, mesh, nullptr,
                                           parameters.roiResolution));
  return mesh;
}

// The CPU reconstruction's threads may order and round its vertices differently from
// run to run: equal counts, and every vertex of one within 1e-4 of a vertex of the other.
bool SameMesh(const Mesh& a, const Mesh& b) {
  if (a.GetVertexCount() != b.GetVertexCount() || a.GetFaceCount() != b.GetFaceCount()) return false;
  const float* va = a.GetVertices();
  const float* vb = b.GetVertices();
  for (int i = 0; i < a.GetVertexCount(); ++i) {
    float best = 1e30f;
    for (int j = 0; j < b.GetVertexCount(); ++j) {
      float d = 0.0f;
      for (int k = 0; k < 3; ++k) d += (va[3 * i + k] - vb[3 * j + k]) * (va[3 * i + k] - vb[3 * j + k]);
      best = std::min(best, d);
    }
    if (best > 1e-8f) return false;
  }
  return true;
}

struct StopReset {
  ~StopReset() { SetRefineRunState(kRefineRunReady); }
};

// Every way to the CPU, and the stops: which reconstruction ran, the result, and the
// log line that says why.
TEST(ReconstructSurface, FallsBackToTheCpuAndLogsWhy) {
  ASSERT_TRUE(kAdmitted);
  StopReset reset;
  const MeshingPoints points = SpherePoints(3000, 3.0f, 5);
  RefineParameters parameters;
  parameters.resolution = 0.5f;
  const Mesh cpu = CpuMesh(points, parameters);
  ASSERT_GT(cpu.GetFaceCount(), 100);
  PolygonRegion3D region;

  struct Case {
    const char* name;
    bool gpuOn;
    bool withRegion;
    GpuAttemptHook hook;
    bool stopBefore;
    std::int32_t result;    // of ReconstructSurface
    bool gpuAttempted;
    const char* why;        // a log line that says why
    const char* absent;     // a log line that must not appear (or null)
  };
  const gpupoisson::DeviceLimits small{15, 4096, 1310720, 4095999999ull};
  const Case cases[] = {
      {"gpu off", false, false, {}, false, 1, false, "GPU reconstruction is off", nullptr},
      {"regions", true, true, {}, false, 1, false, "1 regions of interest", nullptr},
      {"memory refusal", true, false,
       [&](PoissonBasedMeshReconGPU& g) { g.Implementation().limitsOverride = small; }, false, 1, true,
       "GPU reconstruction gave -1", "PoissonBasedMeshReconGPU error"},
      {"failing stage", true, false, [](PoissonBasedMeshReconGPU& g) { g.Implementation().failAtEnqueue = 40; },
       false, 1, true, "GPU reconstruction gave 0", nullptr},
      {"stop during the attempt", true, false, [](PoissonBasedMeshReconGPU&) { SetRefineRunState(kRefineRunStopRequested); },
       false, 4, true, "surface reconstruction stopped", "reconstructing on the CPU"},
      {"stop before", true, false, {}, true, 4, false, "surface reconstruction stopped", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRefineRunState(c.stopBefore ? kRefineRunStopRequested : kRefineRunReady);
    parameters.isGPUPoisson = c.gpuOn;
    std::vector<PolygonRegion3D> regions;
    if (c.withRegion) regions.push_back(region);
    bool attempted = false;
    GpuAttemptHook hook = [&](PoissonBasedMeshReconGPU& g) {
      attempted = true;
      if (c.hook) c.hook(g);
    };
    testing::LogCapture log;
    Mesh mesh;
    const int threads = 2;
    // A region selects no point here, so the CPU mesh with a region is not compared.
    EXPECT_EQ(ReconstructSurface(&threads, points, parameters, regions, mesh, hook), c.result);
    EXPECT_EQ(attempted, c.gpuAttempted);
    EXPECT_GE(log.Count(c.why), 1);
    if (c.absent) {
      EXPECT_EQ(log.Count(c.absent), 0);
    }
    if (c.result == 1 && !c.withRegion) {
      EXPECT_TRUE(SameMesh(mesh, cpu));
    }
    if (c.result == 4) {
      EXPECT_EQ(mesh.GetFaceCount(), 0);
    }
  }
}

// Two catalogs at once: their GPU attempts never overlap.
TEST(ReconstructSurface, GpuAttemptsAreSerialised) {
  ASSERT_TRUE(kAdmitted);
  const MeshingPoints points = SpherePoints(500, 2.0f, 9);
  RefineParameters parameters;
  parameters.resolution = 0.5f;
  std::atomic<int> inside{0}, most{0};
  GpuAttemptHook hook = [&](PoissonBasedMeshReconGPU& g) {
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    g.Implementation().failAtEnqueue = 1;
  };
  auto one = [&] {
    Mesh mesh;
    const int threads = 1;
    EXPECT_EQ(ReconstructSurface(&threads, points, parameters, {}, mesh, hook), 1);
  };
  std::thread a(one), b(one);
  a.join();
  b.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace quarra
