#include "engine/reconstruction/driver/SurfaceReconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/reconstruction/poisson/tests/surface_fixtures.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();

MeshingPoints SpherePoints(int count, float radius, unsigned seed) {
  return poisson::testing::ToMeshingPoints(poisson::testing::Sphere(count, radius, seed), {120, 60, 30});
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

// Every way to the CPU, the GPU's own mesh, and the stops: which reconstruction ran,
// the result, and the log line that says why.
TEST(ReconstructSurface, FallsBackToTheCpuAndLogsWhy) {
  ASSERT_TRUE(kAdmitted);
  StopReset reset;
  const MeshingPoints points = SpherePoints(3000, 3.0f, 5);
  MeshingPoints flat = points;  // no normal: the function is 0 everywhere, no surface
  for (std::size_t i = 0; i < flat.points.size(); i += 6) std::fill_n(flat.points.begin() + i + 3, 3, 0.0f);
  MeshingPoints far = points;  // depth 12 at 0.5: beyond the GPU's node keys
  far.points.insert(far.points.end(), {2000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
  far.colors.insert(far.colors.end(), {1, 2, 3});
  far.weights.push_back(1.0f);
  RefineParameters parameters;
  parameters.resolution = 0.5f;
  const Mesh cpu = CpuMesh(points, parameters);
  ASSERT_GT(cpu.GetFaceCount(), 100);
  PolygonRegion3D region;

  enum class Outcome { CpuMesh, GpuMesh, AnyCpuMesh, Failed, Stopped };
  struct Case {
    const char* name;
    const MeshingPoints* points;
    bool gpuOn;
    bool withRegion;
    GpuAttemptHook hook;
    bool stopBefore;
    Outcome outcome;
    bool gpuAttempted;
    const char* why;     // a log line that says why
    const char* absent;  // a log line that must not appear (or null)
  };
  const gpupoisson::DeviceLimits small{15, 4096, 1310720, 4095999999ull};
  const Case cases[] = {
      {"gpu", &points, true, false, {}, false, Outcome::GpuMesh, true, "GPUMerging device", "on the CPU"},
      {"gpu off", &points, false, false, {}, false, Outcome::CpuMesh, false, "GPU reconstruction is off", nullptr},
      // A region selects no point here, so the CPU mesh with a region is not compared.
      {"regions", &points, true, true, {}, false, Outcome::AnyCpuMesh, false, "1 regions of interest", nullptr},
      {"no admissible device", &points, true, false,
       [](PoissonBasedMeshReconGPU&) { setenv(PlatformSelector::kAdmitCpuVariable, "0", 1); }, false,
       Outcome::CpuMesh, true, "GPU reconstruction gave 0", nullptr},
      {"memory refusal", &points, true, false,
       [&](PoissonBasedMeshReconGPU& g) { g.Implementation().limitsOverride = small; }, false, Outcome::CpuMesh, true,
       "GPU reconstruction gave -1", "PoissonBasedMeshReconGPU error"},
      {"failing stage", &points, true, false,
       [](PoissonBasedMeshReconGPU& g) { g.Implementation().failAtEnqueue = 40; }, false, Outcome::CpuMesh, true,
       "GPU reconstruction gave 0", nullptr},
      {"depth 12", &far, true, false, {}, false, Outcome::AnyCpuMesh, true, "octree depth above 11", nullptr},
      // The CPU finds no function either.
      {"empty surface", &flat, true, false, {}, false, Outcome::Failed, true, "empty surface", nullptr},
      {"stop during the attempt", &points, true, false,
       [](PoissonBasedMeshReconGPU&) { SetRefineRunState(kRefineRunStopRequested); }, false, Outcome::Stopped, true,
       "surface reconstruction stopped", "on the CPU"},
      {"stop before", &points, true, false, {}, true, Outcome::Stopped, false, "surface reconstruction stopped",
       nullptr},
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
    const std::int32_t result = ReconstructSurface(&threads, *c.points, parameters, regions, mesh, hook);
    ASSERT_TRUE(gpupoisson::testing::AdmitCpuRuntime());
    EXPECT_EQ(attempted, c.gpuAttempted);
    EXPECT_GE(log.Count(c.why), 1);
    if (c.absent) {
      EXPECT_EQ(log.Count(c.absent), 0);
    }
    switch (c.outcome) {
      case Outcome::CpuMesh:
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(SameMesh(mesh, cpu));
        break;
      case Outcome::AnyCpuMesh:  // the CPU reconstruction computes normals, the GPU none
        EXPECT_EQ(result, 1);
        EXPECT_GT(mesh.GetFaceCount(), 100);
        EXPECT_NE(mesh.GetNormals(), nullptr);
        break;
      case Outcome::GpuMesh:
        EXPECT_EQ(result, 1);
        EXPECT_GT(mesh.GetFaceCount(), 100);
        EXPECT_EQ(mesh.GetNormals(), nullptr);
        break;
      case Outcome::Failed:
        EXPECT_EQ(result, 0);
        break;
      case Outcome::Stopped:  // the refine clears the mesh of a stopped run
        EXPECT_EQ(result, 4);
        break;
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
