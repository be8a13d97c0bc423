#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/gpu/SolverContext.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

// Every test runs on the machine's CPU runtime, admitted before the first device choice.
const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;

MeshingPoints RandomPoints(int n, unsigned seed, float extent) {
  MeshingPoints points;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(0.0f, extent);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) points.points.push_back(position(random));
    points.points.insert(points.points.end(), {0.0f, 0.0f, 1.0f});
    for (int k = 0; k < 3; ++k) points.colors.push_back(static_cast<std::uint8_t>((i * 7 + k) % 256));
    points.weights.push_back(1.0f);
  }
  return points;
}

std::vector<cl_ulong> ReadKeys(Pimpl& p, const cl::Buffer& keys, std::size_t n) {
  std::vector<cl_ulong> out(n);
  if (n) p.queue.enqueueReadBuffer(keys, CL_TRUE, 0, n * 8, out.data());
  return out;
}

using gpupoisson::testing::Read;

TEST(GpuPoissonOpenCL, SetUpOnTheCpuRuntime) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  testing::LogCapture log;
  try {
    ASSERT_EQ(p.initializeOpenCL(), 1);
  } catch (const cl::Error&) {
    for (const std::string& line : log.Lines()) ADD_FAILURE() << line;
    return;
  }
  EXPECT_EQ(p.initialized, 1);
  // 15 compute units, groups to 4,096 and 512 KiB of local memory here.
  EXPECT_EQ(p.workGroupSize, 128);
  EXPECT_EQ(p.radixSize, 32);
  EXPECT_EQ(p.radixGroupSize, 128);
  EXPECT_EQ(log.Count("Device info:"), 1);
  EXPECT_EQ(log.Count("GPUMerging device Compute Units: "), 1);
  for (const cl::Program& program : p.programs) EXPECT_TRUE(program());
  EXPECT_NO_THROW(cl::Kernel(p.programs[4], "histogram"));
  EXPECT_NO_THROW(cl::Kernel(p.programs[1], "computeDivVectorB"));
  log.Clear();
  EXPECT_EQ(p.initializeOpenCL(), 1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(GpuPoissonOpenCL, SmallDeviceIsRefusedWithoutError) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  gpupoisson::DeviceLimits limits{15, 4096, 1310720, 4095999999ull};
  p.limitsOverride = limits;
  testing::LogCapture log;
  MeshingPoints points = RandomPoints(10, 1, 1.0f);
  Mesh mesh;
  EXPECT_EQ(recon->Run(points, 0.1f, mesh), -1);
  EXPECT_EQ(log.Count("GPUMerging error: Graphic card memory size < 4 GB."), 1);
  EXPECT_EQ(log.Count("ERROR: Insufficient GPU memory size."), 1);
  EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error"), 0);
  for (const cl::Program& program : p.programs) EXPECT_FALSE(program());
  EXPECT_EQ(p.initialized, 0);
  limits.globalMemory = 4096000000ull;
  p.limitsOverride = limits;
  EXPECT_EQ(p.initializeOpenCL(), 1);
}

TEST(GpuPoissonOpenCL, BrokenPoissonSourceLogsItsBuild) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  p.sourceOverride = std::make_pair(3, "__kernel void computeRootNodeKaiValue(void) { undeclaredThing = 1; }");
  testing::LogCapture log;
  MeshingPoints points = RandomPoints(10, 1, 1.0f);
  Mesh mesh;
  EXPECT_EQ(recon->Run(points, 0.1f, mesh), 0);
  EXPECT_EQ(log.Count("Error: clBuildProgram(-11)"), 1);
  EXPECT_EQ(log.Count("GPUMerging error in building program poisson:"), 1);
  EXPECT_EQ(log.Count("GPU error in poisson: "), 1);
  EXPECT_EQ(log.Count("undeclaredThing"), 1);  // the poisson log line and nothing else
  EXPECT_EQ(log.Count("GPU error in mc"), 0);
  EXPECT_EQ(log.Count("GPU in lut"), 0);
  EXPECT_EQ(log.Count("GPU error in sortRadix"), 0);
  EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error: clBuildProgram(-11)"), 1);
  EXPECT_EQ(p.initialized, 0);
  // Mended, the same object sets up.
  p.sourceOverride.reset();
  EXPECT_EQ(p.initializeOpenCL(), 1);
}

TEST(GpuPoissonOpenCL, BadInputGivesZeroBeforeTheDevice) {
  auto recon = CreatePoissonGPU();
  Mesh mesh;
  MeshingPoints empty;
  testing::LogCapture log;
  EXPECT_EQ(recon->Run(empty, 0.1f, mesh), 0);
  MeshingPoints points = RandomPoints(4, 2, 1.0f);
  for (float leaf : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(recon->Run(points, leaf, mesh), 0) << leaf;
  EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error"), 5);
  EXPECT_EQ(recon->Implementation().initialized, 0);
  EXPECT_FALSE(recon->Implementation().context());
}

void ExpectSorted(Pimpl& p, std::vector<cl_ulong> keys, int bits) {
  const std::size_t n = keys.size();
  cl::Buffer buffer(p.context, CL_MEM_READ_WRITE, std::max<std::size_t>(n, 1) * 8);
  if (n) p.queue.enqueueWriteBuffer(buffer, CL_TRUE, 0, n * 8, keys.data());
  p.sortKeys(buffer, n, bits);
  std::vector<cl_ulong> got = ReadKeys(p, buffer, n);
  std::stable_sort(keys.begin(), keys.end(), [bits](cl_ulong a, cl_ulong b) {
    const cl_ulong mask = bits >= 64 ? ~cl_ulong(0) : ((cl_ulong(1) << (5 * ((bits - 1) / 5 + 1))) - 1);
    return (a & mask) < (b & mask);
  });
  ASSERT_EQ(got.size(), n);
  EXPECT_TRUE(got == keys) << "n = " << n << ", bits = " << bits;
}

TEST(GpuPoissonOpenCL, SortKeysAgreesWithTheHostSort) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.initializeOpenCL(), 1);
  const std::size_t threshold = std::size_t(p.radixSize) * p.radixGroupSize;
  std::mt19937_64 random(7);
  for (std::size_t n : {std::size_t(0), std::size_t(1), threshold - 1, threshold, std::size_t(10000)}) {
    std::vector<cl_ulong> keys(n);
    for (auto& k : keys) k = random();
    ExpectSorted(p, keys, 64);
  }
  // 33-bit node keys with outside markers: the filler stays behind them.
  std::vector<cl_ulong> nodes(10000);
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = i % 5 == 0 ? 0xFFFFFFFFFull : random() & 0x1FFFFFFFFull;
  ExpectSorted(p, nodes, 33);
  // Equal node keys keep their index order (sample keys differ in the low bits only).
  std::vector<cl_ulong> equal(9000);
  for (std::size_t i = 0; i < equal.size(); ++i) equal[i] = (cl_ulong(random() % 3) << 31) | i;
  ExpectSorted(p, equal, 64);
  // Groups of 256 items: ten groups of 320 keys per item, no filler.
  p.radixGroupSize = 256;
  std::vector<cl_ulong> large(819200);
  for (auto& k : large) k = random();
  ExpectSorted(p, large, 64);
}

TEST(GpuPoissonOpenCL, SampleKeysOrderSamplesAndColours) {
  ASSERT_TRUE(kAdmitted);
  for (int n : {100, 20000}) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    MeshingPoints points = RandomPoints(n, 3, 1.0f);
    // Two samples on one position share a node key.
    std::copy_n(points.points.begin(), 3, points.points.begin() + 6);
    ASSERT_EQ(p.RunStages(points, 0.01f, Pimpl::Stage::SampleKeys), 1);
    EXPECT_EQ(p.maxDepth, 7);
    // Each object in turn becomes the solver's current context.
    EXPECT_EQ(gpupoisson::CurrentSolverContext(), p.context());
    const auto keys = ReadKeys(p, p.buf_sampleKeys, n);
    const auto samples = Read<float>(p, p.buf_samples);
    const auto colors = Read<std::uint8_t>(p, p.buf_sampleColor);
    ASSERT_EQ(samples.size(), std::size_t(6 * n));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::vector<bool> seen(n, false);
    for (int g = 0; g < n; ++g) {
      ASSERT_EQ(keys[g] & 0x7FFFFFFF, cl_ulong(g));
      // Find where the sample came from: its colour and position identify it.
      cl_ulong node = 0;
      for (int axis = 0; axis < 3; ++axis) {
        const auto id = static_cast<std::uint32_t>((samples[6 * g + axis] - p.boundary[2 * axis]) / p.leafSize);
        for (int k = 0; k < p.maxDepth; ++k) node |= cl_ulong((id >> k) & 1u) << (3 * k + 2 - axis);
      }
      EXPECT_EQ(keys[g] >> 31, node) << g;
    }
    // Same multiset of (position, colour) records before and after.
    auto records = [](const std::vector<float>& s, const std::vector<std::uint8_t>& c) {
      std::vector<std::vector<float>> r;
      for (std::size_t i = 0; i < c.size() / 3; ++i)
        r.push_back({s[6 * i], s[6 * i + 1], s[6 * i + 2], float(c[3 * i]), float(c[3 * i + 1]), float(c[3 * i + 2])});
      std::sort(r.begin(), r.end());
      return r;
    };
    EXPECT_TRUE(records(samples, colors) == records(points.points, points.colors));
    // The twin samples 0 and 1 stay in index order.
    auto firstAt = [&](std::uint8_t red) {
      for (int g = 0; g < n; ++g)
        if (colors[3 * g] == red && samples[6 * g] == points.points[0]) return g;
      return -1;
    };
    EXPECT_LT(firstAt(points.colors[0]), firstAt(points.colors[3]));
    p.ReleaseRunBuffers();
    EXPECT_EQ(p.LiveBufferCount(), 0);
  }
}

}  // namespace
}  // namespace quarra

namespace quarra {
namespace {

TEST(GpuPoissonOpenCL, FailureAtAnyEnqueueReleasesEverything) {
  ASSERT_TRUE(kAdmitted);
  // Enough samples for the device sort with its filler, so every kind of enqueue runs.
  MeshingPoints points = RandomPoints(5000, 4, 1.0f);
  Mesh mesh;
  int total = 0;
  {
    auto recon = CreatePoissonGPU();
    EXPECT_EQ(recon->Run(points, 0.01f, mesh), 1);
    EXPECT_GT(mesh.GetFaceCount(), 0);
    EXPECT_EQ(recon->Implementation().LiveBufferCount(), 0);
    total = recon->Implementation().enqueueCount;
  }
  // The sample keys take the first 34: 13 passes of histogram and reorder between the
  // first kernels, the copy, the fill and the two transposes, and the reordering of the
  // samples. The octree, neighbour, divergence, solve, iso-value, extraction and
  // trimming stages follow, the read-back of the mesh last.
  ASSERT_GT(total, 100);
  std::vector<int> failing = {1, 2, 3, 4, 5, 6, 7, 8, 33, 34};
  for (int k = 35; k < total; k += std::max(50, total / 12)) failing.push_back(k);
  failing.push_back(total);
  // Each kind once (the set-up builds every program again for each object).
  for (int k : failing) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    p.failAtEnqueue = k;
    testing::LogCapture log;
    EXPECT_EQ(recon->Run(points, 0.01f, mesh), 0) << k;
    EXPECT_EQ(p.LiveBufferCount(), 0) << k;
    EXPECT_EQ(p.initialized, 0) << k;
    EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error: clEnqueue"), 1) << k;
    EXPECT_EQ(log.Count("(-5)"), 1) << k;
  }
}

TEST(GpuPoissonOpenCL, ScreenWeightIsTheLeafVolumeTimesTheFactor) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  MeshingPoints points = RandomPoints(10, 1, 1.0f);
  ASSERT_EQ(p.RunStages(points, 0.05f, Pimpl::Stage::Setup), 1);
  const float leaf = 0.05f;
  EXPECT_EQ(p.screenWeight, leaf * leaf * leaf * 0.9f);
  EXPECT_FLOAT_EQ(p.screenWeight, 0.9f * 0.000125f);
}

}  // namespace
}  // namespace quarra
