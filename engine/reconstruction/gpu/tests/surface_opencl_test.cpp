#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/reconstruction/poisson/tests/surface_fixtures.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;
using poisson::testing::Inspect;
using poisson::testing::MeshReport;
using poisson::testing::Surface;
using poisson::testing::ToMeshingPoints;

using gpupoisson::testing::Hausdorff;

TEST(GpuPoissonSurface, ClosedFixturesAgainstTheTruthAndTheCpu) {
  ASSERT_TRUE(kAdmitted);
  struct Case {
    const char* name;
    Surface surface;
    float resolution;
    int euler;
  };
  const Case cases[] = {{"sphere", poisson::testing::Sphere(40000, 10, 3), 0.5f, 2},
                        {"torus", poisson::testing::Torus(60000, 8, 3, 4), 0.5f, 0},
                        {"crown", poisson::testing::Crown(60000, 6), 0.25f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshingPoints points = ToMeshingPoints(c.surface);
    Mesh mesh;
    const auto t0 = std::chrono::steady_clock::now();
    testing::LogCapture log;
    ASSERT_EQ(CreatePoissonGPU()->Run(points, c.resolution, mesh), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const MeshReport r = Inspect(mesh, c.surface);
    Mesh cpu;
    const int threads = 4;
    ASSERT_TRUE(poisson::PoissonMeshReconCPU(&threads, points, c.resolution, cpu, nullptr, c.resolution));
    const double h = Hausdorff(mesh, cpu, 4.0 * c.resolution);
    std::printf("%s: %d vertices %d faces closed %d euler %d volume %g to truth %g / %g, from %g / %g, "
                "to cpu %g (%.2f s)\n",
                c.name, mesh.GetVertexCount(), mesh.GetFaceCount(), r.closed, r.euler, r.volume, r.meanToTruth,
                r.maxToTruth, r.meanFromTruth, r.maxFromTruth, h, seconds);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.euler, c.euler);
    EXPECT_GT(r.volume, 0);  // outward
    EXPECT_EQ(mesh.GetNormals(), nullptr);
    // In leaves, measured: to the truth mean 0.010-0.056, max 0.07-0.30; from every 20th
    // sample to the nearest vertex mean 0.37, max 0.76-0.82; to the CPU mesh 0.5-0.7.
    EXPECT_LT(r.meanToTruth, 0.15 * c.resolution);
    EXPECT_LT(r.maxToTruth, 1.0 * c.resolution);
    EXPECT_LT(r.meanFromTruth, 0.6 * c.resolution);
    EXPECT_LT(r.maxFromTruth, 1.5 * c.resolution);
    EXPECT_LT(h, 2.0 * c.resolution);
  }
}

// Colours by octant reach the vertices away from the octant borders exactly; a second
// run, and one with work groups of 64 instead of 128, give the same surface up to the
// last bits of the device's float sums.
TEST(GpuPoissonSurface, ColoursRepeatRunsAndGroupSizes) {
  ASSERT_TRUE(kAdmitted);
  const Surface sphere = poisson::testing::Sphere(30000, 10, 11);
  const MeshingPoints points = poisson::testing::ToOctantColouredPoints(sphere);
  Mesh runs[3];
  for (int k = 0; k < 3; ++k) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    ASSERT_EQ(p.initializeOpenCL(), 1);
    ASSERT_EQ(p.workGroupSize, 128);
    if (k == 2) p.workGroupSize = 64;
    ASSERT_EQ(recon->Run(points, 0.5f, runs[k]), 1);
  }
  const Mesh& mesh = runs[0];
  ASSERT_GT(mesh.GetVertexCount(), 1000);
  // Device division is exact to a few units in the last place only.
  EXPECT_GT(poisson::testing::CountOctantColours(mesh, 1e-6f), mesh.GetVertexCount() / 2);
  for (int k = 1; k < 3; ++k) {
    const double h = Hausdorff(runs[0], runs[k], 2.0);
    std::printf("run %d: %d / %d vertices, %d / %d faces, Hausdorff %g\n", k, runs[k].GetVertexCount(),
                mesh.GetVertexCount(), runs[k].GetFaceCount(), mesh.GetFaceCount(), h);
    EXPECT_LT(h, 0.005);  // measured 1.2e-4 and 4.2e-4
    EXPECT_NEAR(runs[k].GetFaceCount(), mesh.GetFaceCount(), 0.01 * mesh.GetFaceCount());
  }
}

// An open height field: the closed surface around it is trimmed back to one sheet near
// the samples (Euler characteristic 1, every edge in at most two triangles).
TEST(GpuPoissonSurface, TrimsAnOpenHeightFieldToOneSheet) {
  ASSERT_TRUE(kAdmitted);
  const MeshingPoints points = poisson::testing::HeightFieldPoints(40000, 13);
  const auto height = poisson::testing::HeightFieldAt;
  Mesh mesh;
  ASSERT_EQ(CreatePoissonGPU()->Run(points, 0.5f, mesh), 1);
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  std::map<std::pair<int, int>, int> edges;
  std::set<int> used;
  for (int t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
      used.insert(a);
    }
  int border = 0;
  for (const auto& [e, n] : edges) {
    ASSERT_LE(n, 2);
    border += n == 1;
  }
  double worst = 0;
  for (int i : used) worst = std::max(worst, std::abs(v[3 * i + 2] - height(v[3 * i], v[3 * i + 1])));
  const int euler = static_cast<int>(used.size()) - static_cast<int>(edges.size()) + mesh.GetFaceCount();
  std::printf("height field: %d vertices %d faces, %d border edges, euler %d, height error %g\n",
              mesh.GetVertexCount(), mesh.GetFaceCount(), border, euler, worst);
  EXPECT_GT(border, 0);
  EXPECT_EQ(euler, 1);
  EXPECT_LT(worst, 0.5);  // measured 0.12
  for (int i = 0; i < mesh.GetVertexCount(); ++i)
    ASSERT_NEAR(mesh.GetColors()[3 * i], 200.0f / 255.0f, 1e-6f) << i;
}

}  // namespace
}  // namespace quarra
