/*
 * Checks two host-visible results of the GPU solve against figures worked out on the CPU. Each
 * test runs the stages only as far as it needs, puts its own buffers in place of those a later
 * stage would fill, then calls one step directly and reads the result back. The buffers must still
 * be held when they are read, so ReleaseRunBuffers comes last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SolveRules.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

// Runs during static initialisation, before any test creates a reconstruction. The last argument
// of setenv overwrites an existing value, and 0 means success.
const bool kAdmitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;

template <typename T>
std::vector<T> Read(Pimpl& p, const cl::Buffer& buffer) {
  // The length comes from the buffer's allocated size, not from a count of used elements.
  std::vector<T> out(buffer.getInfo<CL_MEM_SIZE>() / sizeof(T));
  p.queue.enqueueReadBuffer(buffer, CL_TRUE, 0, out.size() * sizeof(T), out.data());
  return out;
}

void AddPoint(MeshingPoints& points, float x, float y, float z) {
  points.points.insert(points.points.end(), {x, y, z, 0.0f, 0.0f, 1.0f});
  points.colors.insert(points.colors.end(), {1, 2, 3});
  points.weights.push_back(1.0f);
}

// Samples on a sphere's upper half: the tree is adaptive, deep near the surface.
MeshingPoints CapPoints(int n, unsigned seed) {
  MeshingPoints points;
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    float v[3] = {normal(random), normal(random), std::fabs(normal(random))};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    AddPoint(points, v[0] / len, v[1] / len, v[2] / len);
  }
  return points;
}

TEST(GpuPoissonEvaluation, WalkAgreesWithASumOverAllNodes) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(400, 3);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  // Stops before the solve, because the random coefficients below stand in for the solution that
  // estimateIsovalue reads from buf_kai.
  ASSERT_EQ(p.RunStages(points, 0.06f, Pimpl::Stage::Neighbours), 1);
  ASSERT_GE(p.maxDepth, 5);
  std::vector<float> kai(p.tolNodeNum);
  std::mt19937 random(8);
  std::uniform_real_distribution<float> coefficient(-1.0f, 1.0f);
  for (float& k : kai) k = coefficient(random);
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kai.size() * 4, kai.data());
  p.estimateIsovalue();

  const auto samples = Read<float>(p, p.buf_samples);
  const auto centre = Read<float>(p, p.nodeArray.buf_realCenter);
  const auto depth = Read<std::int32_t>(p, p.nodeArray.buf_depth);
  const auto& table = poisson::tables::buf_LUTBSPValue();
  const double step = gpupoisson::InverseBSplineStep();
  double sum = 0.0, scale = 0.0;
  for (std::uint32_t s = 0; s < p.nbSamples; ++s) {
    for (std::uint32_t n = 0; n < p.tolNodeNum; ++n) {
      const double width = p.depth2RealWidth[depth[n]];
      double w = kai[n];
      for (int a = 0; a < 3; ++a) {
        // The distance is measured in widths of the node's own depth. At t = 1.0 the table index
        // is 666; from 1.5 on the node contributes nothing.
        const double t = std::fabs(double(samples[6 * s + a]) - centre[3 * n + a]) / width;
        w = t < 1.5 ? w * table[std::min<std::size_t>(std::size_t(t * step), table.size() - 1)] : 0.0;
      }
      sum += w;
      // Coefficients of both signs can nearly cancel in the sum, so the tolerance is scaled by the
      // sum of magnitudes instead.
      scale += std::fabs(w);
    }
  }
  const double expected = sum / p.nbSamples;
  // Nodes between 0.999 and 1 support widths away weigh at most the table's last entry.
  EXPECT_NEAR(p.isovalue, expected, 1e-6 * scale / p.nbSamples) << "mean |term| " << scale / p.nbSamples;
  p.ReleaseRunBuffers();
  EXPECT_EQ(p.LiveBufferCount(), 0);
}

TEST(GpuPoissonEvaluation, RootCoefficientIsTheOneByOneSystem) {
  ASSERT_TRUE(kAdmitted);
  // Symmetric about the box centre: the mean sample is the root's centre.
  MeshingPoints points;
  for (int a = 0; a < 3; ++a)
    for (float side : {-1.0f, 1.0f}) {
      float v[3] = {0.0f, 0.0f, 0.0f};
      v[a] = side;
      AddPoint(points, v[0], v[1], v[2]);
    }
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.3f, Pimpl::Stage::WeightedSamples), 1);
  const float one = 1.0f;
  // With a right-hand side of 1, the root's coefficient is the reciprocal of its single matrix
  // entry.
  p.buf_b = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 4, const_cast<float*>(&one));
  p.buf_kai = p.NewBuffer(std::size_t(p.tolNodeNum) * 4);
  p.computeRootNodeKaiValue();
  const float kai = Read<float>(p, p.buf_kai)[0];
  const float ff = Read<float>(p, p.lookupTables.buf_LUTff)[0];
  const float dd = Read<float>(p, p.lookupTables.buf_LUTdfdf)[0];
  // The quadratic B-spline is 0.75 at its centre, once per axis. The entry adds the screening of
  // the six samples to one ff·ff·dd term for each of the three axes.
  const float beta = 0.75f * 0.75f * 0.75f;
  const float expected = 1.0f / (beta * beta * 6.0f * p.screenWeight + ff * ff * dd * 3.0f);
  EXPECT_NEAR(kai, expected, 1e-5f * std::fabs(expected));
  p.ReleaseRunBuffers();
}

}  // namespace
}  // namespace quarra
