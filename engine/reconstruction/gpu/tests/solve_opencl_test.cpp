#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/BlockSolver.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/gpu/SolveRules.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;

using gpupoisson::testing::Read;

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

// The implicit function as a sum over every node, each term through the same
// single-precision table lookup as the device (support below 1.5 widths on every
// axis): at node centres many distances fall on table steps (0.75 widths is step 500),
// where a lookup in double would pick the neighbouring entry.
struct NodeFunction {
  NodeFunction(Pimpl& p, const std::vector<float>& coefficients)
      : kai(coefficients),
        centre(Read<float>(p, p.nodeArray.buf_realCenter)),
        depth(Read<std::int32_t>(p, p.nodeArray.buf_depth)),
        width(p.depth2RealWidth) {}
  // Adds the value at x to sum and the sum of the terms' magnitudes to scale.
  void At(const float* x, double& sum, double& scale) const {
    const auto& table = poisson::tables::buf_LUTBSPValue();
    const float step = gpupoisson::InverseBSplineStep();
    const int last = static_cast<int>(table.size()) - 1;
    for (std::size_t n = 0; n < kai.size(); ++n) {
      const float invWidth = 1.0f / width[static_cast<std::size_t>(depth[n])];
      double term = kai[n];
      for (int a = 0; a < 3; ++a) {
        const float t = std::fabs(x[a] - centre[3 * n + a]) * invWidth;
        term = t < 1.5f ? term * table[static_cast<std::size_t>(std::min(static_cast<int>(t * step), last))] : 0.0;
      }
      sum += term;
      scale += std::fabs(term);
    }
  }
  std::vector<float> kai, centre;
  std::vector<std::int32_t> depth;
  std::vector<float> width;
};

// The device tree read back with the B-spline tables, for the host's reference sums.
struct TreeOnHost {
  explicit TreeOnHost(Pimpl& p)
      : xyz(Read<std::uint32_t>(p, p.nodeArray.buf_keyXYZ)),
        pnum(Read<std::uint32_t>(p, p.nodeArray.buf_pnum)),
        centre(Read<float>(p, p.nodeArray.buf_realCenter)),
        mean(Read<float>(p, p.buf_weightedSamples)),
        ff(Read<float>(p, p.lookupTables.buf_LUTff)),
        dd(Read<float>(p, p.lookupTables.buf_LUTdfdf)),
        depthOf(Read<std::int32_t>(p, p.nodeArray.buf_depth)),
        parent(Read<std::int32_t>(p, p.nodeArray.buf_parent)),
        S((2 << p.maxDepth) - 1) {
    for (std::uint32_t n = 0; n < p.tolNodeNum; ++n)
      at[{depthOf[n], int(xyz[3 * n]), int(xyz[3 * n + 1]), int(xyz[3 * n + 2])}] = int(n);
  }
  // The node of depth d at the offset o from node n's position, or -1.
  int Near(int d, int n, int ox, int oy, int oz) const {
    auto it = at.find({d, int(xyz[3 * n]) + ox, int(xyz[3 * n + 1]) + oy, int(xyz[3 * n + 2]) + oz});
    return it == at.end() ? -1 : it->second;
  }
  // Node n's ring neighbour i of 27 (offsets -1..1 per axis) at its own depth, or -1.
  int Ring(int d, int n, int i) const { return Near(d, n, i / 9 - 1, (i / 3) % 3 - 1, i % 3 - 1); }
  // beta of node f (of the given width) at the mean sample of node q, 0 outside the support.
  double Beta(int f, int q, double width) const {
    const auto& bsp = poisson::tables::buf_LUTBSPValue();
    const double step = gpupoisson::InverseBSplineStep();
    double b = 1.0;
    for (int a = 0; a < 3; ++a) {
      const double t = std::fabs(double(mean[3 * q + a]) - centre[3 * f + a]) / width;
      if (t >= 1.5) return 0.0;
      b *= bsp[std::size_t(t * step)];
    }
    return b;
  }
  // The Laplacian term between node f of depth df and node g of depth dg.
  double Laplacian(int df, int f, int dg, int g) const {
    double fx[3], dx[3];
    for (int a = 0; a < 3; ++a) {
      const int i = ((1 << df) - 1 + int(xyz[3 * f + a])) * S + (1 << dg) - 1 + int(xyz[3 * g + a]);
      fx[a] = ff[i];
      dx[a] = dd[i];
    }
    return dx[0] * fx[1] * fx[2] + fx[0] * dx[1] * fx[2] + fx[0] * fx[1] * dx[2];
  }

  std::vector<std::uint32_t> xyz, pnum;
  std::vector<float> centre, mean, ff, dd;
  std::vector<std::int32_t> depthOf, parent;
  std::map<std::array<int, 4>, int> at;
  int S;
};

// A depth's block matrix over all its nodes, assembled on the device and read back.
struct BlockOnHost {
  BlockOnHost(Pimpl& p, int d) {
    rows = p.computeBlockNodes(d, -1e30f, 1e30f, block);
    p.computeNode2ScreenedTerm(d, block, rows, matrix);
  }
  void Assemble(Pimpl& p, int d) {
    p.assembleBlockMatrix(d, block, rows, matrix);
    start = Read<std::uint32_t>(p, matrix.buf_node2NBRAddress);
    column = Read<std::uint32_t>(p, matrix.buf_node2NBRCol);
    value = Read<float>(p, matrix.buf_matValueL);
  }
  Pimpl::BlockNodes block;
  Pimpl::BlockMatrix matrix;
  std::uint32_t rows = 0;
  std::vector<std::uint32_t> start, column;
  std::vector<float> value;
};

TEST(GpuPoissonEvaluation, WalkAgreesWithASumOverAllNodes) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(400, 3);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.06f, Pimpl::Stage::Neighbours), 1);
  ASSERT_GE(p.maxDepth, 5);
  std::vector<float> kai(p.tolNodeNum);
  std::mt19937 random(8);
  std::uniform_real_distribution<float> coefficient(-1.0f, 1.0f);
  for (float& k : kai) k = coefficient(random);
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kai.size() * 4, kai.data());
  p.estimateIsovalue();

  const auto samples = Read<float>(p, p.buf_samples);
  const NodeFunction f(p, kai);
  double sum = 0.0, scale = 0.0;
  for (std::uint32_t s = 0; s < p.nbSamples; ++s) f.At(&samples[6 * s], sum, scale);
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
  p.buf_b = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, std::size_t(4),
                       const_cast<float*>(&one));
  p.buf_kai = p.NewBuffer(std::size_t(p.tolNodeNum) * 4);
  p.computeRootNodeKaiValue();
  const float kai = Read<float>(p, p.buf_kai)[0];
  const float ff = Read<float>(p, p.lookupTables.buf_LUTff)[0];
  const float dd = Read<float>(p, p.lookupTables.buf_LUTdfdf)[0];
  const float beta = 0.75f * 0.75f * 0.75f;
  const float expected = 1.0f / (beta * beta * 6.0f * p.screenWeight + ff * ff * dd * 3.0f);
  EXPECT_NEAR(kai, expected, 1e-5f * std::fabs(expected));
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonEvaluation, UpsamplingWeighsTheParentAndItsSideNeighbours) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(300, 6);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.1f, Pimpl::Stage::Neighbours), 1);
  const int D = p.maxDepth;
  ASSERT_GE(D, 4);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> kai(p.tolNodeNum);
  for (float& k : kai) k = value(random);
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kai.size() * 4, kai.data());
  const auto key = Read<std::uint64_t>(p, p.nodeArray.buf_key);
  const auto parent = Read<std::int32_t>(p, p.nodeArray.buf_parent);
  const auto depth = Read<std::int32_t>(p, p.nodeArray.buf_depth);
  const auto xyz = Read<std::uint32_t>(p, p.nodeArray.buf_keyXYZ);
  std::map<std::array<int, 4>, int> at;
  for (std::uint32_t n = 0; n < p.tolNodeNum; ++n)
    at[{depth[n], int(xyz[3 * n]), int(xyz[3 * n + 1]), int(xyz[3 * n + 2])}] = int(n);
  for (int e : {1, 2, D - 1}) {
    SCOPED_TRACE(e);
    std::vector<float> previous(p.depth2NodeNum[e - 1]);
    for (float& v : previous) v = value(random);
    cl::Buffer accumulation(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, previous.size() * 4,
                            previous.data());
    p.upsampleCoarserAccumulationVector(e, accumulation);
    const auto next = Read<float>(p, accumulation);
    ASSERT_EQ(next.size(), p.depth2NodeNum[e]);
    int dropped = 0;
    for (std::uint32_t g = 0; g < p.depth2NodeNum[e]; ++g) {
      const std::uint32_t node = p.depth2Offset[e] + g;
      const int up = parent[node];
      double expected = kai[node];
      for (int i = 0; i < 8; ++i) {
        std::array<int, 4> q = {e - 1, int(xyz[3 * up]), int(xyz[3 * up + 1]), int(xyz[3 * up + 2])};
        double weight = 1.0;
        for (int a = 0; a < 3; ++a) {
          const bool side = (i >> (2 - a)) & 1;
          const bool upper = (key[node] >> (2 - a)) & 1;
          if (side) q[1 + a] += upper ? 1 : -1;
          weight *= side ? 0.25 : 0.75;
        }
        auto it = at.find(q);
        if (it == at.end()) {
          ++dropped;
          continue;
        }
        expected += weight * previous[it->second - p.depth2Offset[e - 1]];
      }
      ASSERT_NEAR(next[g], expected, 1e-5) << g;
    }
    if (e == 1) {
      EXPECT_EQ(dropped, 7 * 8);  // the root has no neighbours
    }
    if (e == D - 1) {
      EXPECT_GT(dropped, 0);  // some border nodes lose a side
    }
  }
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonSolve, SliceCountsAndBlockRowsOfADepth) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(500, 12);
  AddPoint(points, 0.0f, 0.0f, -1.8f);  // a box longer along z: the slab axis
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.08f, Pimpl::Stage::Neighbours), 1);
  ASSERT_EQ(p.longestAxis, 2);
  const int axis = p.longestAxis;
  const auto xyz = Read<std::uint32_t>(p, p.nodeArray.buf_keyXYZ);
  const auto centre = Read<float>(p, p.nodeArray.buf_realCenter);
  for (int d : {1, 3, p.maxDepth}) {
    SCOPED_TRACE(d);
    const std::uint32_t first = p.depth2Offset[d], count = p.depth2NodeNum[d];
    std::vector<std::uint32_t> expected(std::size_t(1) << d, 0);
    for (std::uint32_t n = first; n < first + count; ++n) ++expected[xyz[3 * n + axis]];
    EXPECT_EQ(p.computeSlice2NodeNum(d), expected);
    // A range whose ends are node centres: both end nodes belong to it.
    const float left = centre[3 * first + axis], right = centre[3 * (first + count - 1) + axis];
    const float low = std::min(left, right), high = std::max(left, right);
    Pimpl::BlockNodes block;
    const std::uint32_t rows = p.computeBlockNodes(d, low, high, block);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = first; n < first + count; ++n)
      if (centre[3 * n + axis] >= low && centre[3 * n + axis] <= high) ids.push_back(n);
    ASSERT_EQ(rows, ids.size());
    EXPECT_EQ(Read<std::uint32_t>(p, block.buf_nodeBlock2NodeID), ids);
    if (d > 1) {
      // Rows of the lower half only: entries = flagged same-depth nodes within two cells.
      const float middle = 0.5f * (low + high);
      const std::uint32_t half = p.computeBlockNodes(d, low, middle, block);
      ASSERT_GT(half, 0u);
      const auto rowsOf = Read<std::uint32_t>(p, block.buf_nodeBlock2NodeID);
      const auto counts = Read<std::uint32_t>(p, p.computeNode2NBRNumInBlocks(d, block, half));
      for (std::uint32_t r = 0; r < half; ++r) {
        const std::uint32_t f = rowsOf[r];
        std::uint32_t expected = 0;
        for (std::uint32_t n = first; n < first + count; ++n) {
          bool near = centre[3 * n + axis] >= low && centre[3 * n + axis] <= middle;
          for (int a = 0; a < 3; ++a) near = near && std::abs(int(xyz[3 * n + a]) - int(xyz[3 * f + a])) <= 2;
          expected += near;
        }
        ASSERT_EQ(counts[r], expected) << r;
      }
    }
    EXPECT_EQ(p.computeBlockNodes(d, high + 1.0f, high + 2.0f, block), 0u);
    EXPECT_FALSE(block.buf_nodeBlock2NodeID());
  }
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonSolve, BlockSolutionsBlendWhereBlocksOverlap) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(200, 4);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.25f, Pimpl::Stage::Divergence), 1);
  const int d = p.maxDepth;
  std::vector<float> b(p.tolNodeNum), kai(p.tolNodeNum, 0.0f);
  for (std::uint32_t n = 0; n < p.tolNodeNum; ++n) b[n] = 0.5f + float(n);
  p.buf_b = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, b.size() * 4, b.data());
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kai.size() * 4, kai.data());
  Pimpl::BlockNodes block;
  const std::uint32_t rows = p.computeBlockNodes(d, -1e30f, 1e30f, block);
  ASSERT_EQ(rows, p.depth2NodeNum[d]);
  const cl::Buffer bBlock = p.setBlockBValues(block, rows);
  const auto bRows = Read<float>(p, bBlock);
  for (std::uint32_t r = 0; r < rows; ++r) ASSERT_EQ(bRows[r], b[p.depth2Offset[d] + r]);
  // First block: taken as it is. Second: averaged in, except where the first gave 0.
  std::vector<float> x1(rows), x2(rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    x1[r] = r % 3 == 0 ? 0.0f : float(r);
    x2[r] = 2.0f;
  }
  for (const auto* x : {&x1, &x2}) {
    cl::Buffer solution(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, rows * 4, const_cast<float*>(x->data()));
    p.copyBlockKaiValues(solution, block, rows);
  }
  const auto out = Read<float>(p, p.buf_kai);
  for (std::uint32_t r = 0; r < rows; ++r)
    ASSERT_EQ(out[p.depth2Offset[d] + r], r % 3 == 0 ? 2.0f : (float(r) + 2.0f) * 0.5f) << r;
  EXPECT_EQ(out[0], 0.0f);  // nodes outside the block keep their value
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonSolve, BlockMatrixAgreesWithTheDenseHostMatrix) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(600, 7);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.12f, Pimpl::Stage::Divergence), 1);
  const int D = p.maxDepth;
  const TreeOnHost t(p);
  for (int d : {1, D - 1, D}) {
    SCOPED_TRACE(d);
    BlockOnHost m(p, d);
    m.Assemble(p, d);
    ASSERT_EQ(m.start.back(), m.matrix.nnz);
    const double width = p.depth2RealWidth[d];
    const int offset = int(p.depth2Offset[d]);
    double largest = 0.0, worst = 0.0;
    for (std::uint32_t r = 0; r < m.rows; ++r) {
      const int f = offset + int(r);
      std::map<std::uint32_t, float> row;
      for (std::uint32_t e = m.start[r]; e < m.start[r + 1]; ++e) {
        ASSERT_TRUE(row.emplace(m.column[e], m.value[e]).second) << "column twice in row " << r;
      }
      ASSERT_LE(row.size(), 125u);
      ASSERT_EQ(row.count(r), 1u);  // the diagonal, once
      std::size_t expectedEntries = 0;
      for (int k = 0; k < 125; ++k) {
        const int g = t.Near(d, f, k / 25 - 2, (k / 5) % 5 - 2, k % 5 - 2);
        if (g < 0) continue;
        ++expectedEntries;
        double expected = t.Laplacian(d, f, d, g);
        double screening = 0.0;
        for (int i = 0; i < 27; ++i) {
          const int qn = t.Ring(d, f, i);
          if (qn < 0 || t.pnum[qn] == 0) continue;
          bool shared = true;
          for (int a = 0; a < 3; ++a) shared = shared && std::abs(int(t.xyz[3 * qn + a]) - int(t.xyz[3 * g + a])) <= 1;
          if (shared) screening += t.pnum[qn] * t.Beta(f, qn, width) * t.Beta(g, qn, width);
        }
        expected += p.screenWeight * screening;
        const auto got = row.find(std::uint32_t(g - offset));
        ASSERT_NE(got, row.end()) << r;
        largest = std::max(largest, std::fabs(expected));
        worst = std::max(worst, std::fabs(got->second - expected));
      }
      ASSERT_EQ(row.size(), expectedEntries) << r;
    }
    EXPECT_LT(worst, 5e-7 * largest) << "largest " << largest;
    // Symmetric: every entry is mirrored with the same value.
    for (std::uint32_t r = 0; r < m.rows; ++r)
      for (std::uint32_t e = m.start[r]; e < m.start[r + 1]; ++e) {
        const std::uint32_t c = m.column[e];
        bool mirrored = false;
        for (std::uint32_t k = m.start[c]; k < m.start[c + 1]; ++k)
          mirrored |= m.column[k] == r && m.value[k] == m.value[e];
        ASSERT_TRUE(mirrored) << r << " " << c;
      }
  }
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonSolve, ConjugateGradientsReachTheRelativeResidual) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(300, 9);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.25f, Pimpl::Stage::Divergence), 1);
  const int d = p.maxDepth;
  std::vector<float> b(p.tolNodeNum);
  std::mt19937 random(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (float& v : b) v = u(random);
  p.buf_b = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, b.size() * 4, b.data());
  BlockOnHost m(p, d);
  m.Assemble(p, d);
  const std::uint32_t rows = m.rows;
  const cl::Buffer bBlock = p.setBlockBValues(m.block, rows);
  const auto solution = gpupoisson::SolveBlockConjugateGradient(p.queue, m.matrix.buf_node2NBRAddress,
                                                                m.matrix.buf_node2NBRCol, m.matrix.buf_matValueL, rows,
                                                                m.matrix.nnz, bBlock);
  const auto x = Read<float>(p, solution.x);
  ASSERT_GE(x.size(), rows);
  double residual = 0.0, norm = 0.0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    double ax = 0.0;
    for (std::uint32_t e = m.start[r]; e < m.start[r + 1]; ++e) ax += double(m.value[e]) * x[m.column[e]];
    const double br = b[p.depth2Offset[d] + r];
    residual += (ax - br) * (ax - br);
    norm += br * br;
  }
  EXPECT_LE(std::sqrt(residual / norm), 1.1e-3) << rows << " rows, " << solution.iterations << " iterations";
  EXPECT_LE(solution.iterations, 50u);
  p.ReleaseRunBuffers();
}


TEST(GpuPoissonSolve, RightHandSideLosesTheCoarserSolutionOnce) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(600, 17);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.12f, Pimpl::Stage::Divergence), 1);
  const int D = p.maxDepth;
  const TreeOnHost t(p);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int d : {1, 2, D}) {
    SCOPED_TRACE(d);
    std::vector<float> b(p.tolNodeNum), acc(p.depth2NodeNum[d - 1]);
    for (float& v : b) v = u(random);
    for (float& v : acc) v = u(random);
    p.buf_b = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, b.size() * 4, b.data());
    cl::Buffer accumulation(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, acc.size() * 4, acc.data());
    cl::Buffer isUpdated = p.NewBuffer(std::size_t(p.depth2NodeNum[d]) * 4);
    p.FillBuffer<cl_int>(isUpdated, 0, p.depth2NodeNum[d]);
    BlockOnHost m(p, d);
    const std::uint32_t rows = m.rows;
    p.updateDivergenceVectorBInBlocks(d, m.block, rows, m.matrix, isUpdated, accumulation);
    const auto once = Read<float>(p, p.buf_b);
    p.updateDivergenceVectorBInBlocks(d, m.block, rows, m.matrix, isUpdated, accumulation);
    EXPECT_EQ(Read<float>(p, p.buf_b), once);  // a second block over the same nodes changes nothing
    const double width = p.depth2RealWidth[d], parentWidth = p.depth2RealWidth[d - 1];
    double worst = 0.0, largest = 0.0;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const int f = int(p.depth2Offset[d] + r);
      // The row's screened neighbours: first ring of F with samples, mean in F's support.
      std::vector<std::pair<int, double>> listed;
      for (int i = 0; i < 27; ++i) {
        const int q = t.Ring(d, f, i);
        if (q < 0 || t.pnum[q] == 0) continue;
        const double bf = t.Beta(f, q, width);
        if (bf > 0.0) listed.emplace_back(q, bf * t.pnum[q]);
      }
      const int up = t.parent[f];
      const int reach = d == 1 ? 0 : 2;  // the root's neighbourhood is itself
      double sum = 0.0;
      for (int ox = -reach; ox <= reach; ++ox)
        for (int oy = -reach; oy <= reach; ++oy)
          for (int oz = -reach; oz <= reach; ++oz) {
            const int gn = t.Near(d - 1, up, ox, oy, oz);
            if (gn < 0) continue;
            double lc = t.Laplacian(d, f, d - 1, gn);
            double screening = 0.0;
            for (const auto& [q, w] : listed) screening += t.Beta(gn, q, parentWidth) * w;
            lc += p.screenWeight * screening;
            sum += lc * acc[gn - p.depth2Offset[d - 1]];
          }
      const double expected = b[f] - sum;
      largest = std::max(largest, std::fabs(sum));
      worst = std::max(worst, std::fabs(once[f] - expected));
    }
    ASSERT_GT(largest, 0.0);
    // b itself (up to 1) rounds at 6e-8 in float; the subtracted sum relative to its size.
    EXPECT_LT(worst, 1e-7 + 5e-7 * largest) << "largest " << largest;
  }
  p.ReleaseRunBuffers();
}


// The function at one point: the iso-value step over a single "sample".
float FunctionAt(Pimpl& p, const float (&q)[3]) {
  const float record[6] = {q[0], q[1], q[2], 0.0f, 0.0f, 0.0f};
  const cl::Buffer samples = p.buf_samples;
  const std::uint32_t count = p.nbSamples;
  p.buf_samples = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof record,
                             const_cast<float*>(record));
  p.nbSamples = 1;
  p.estimateIsovalue();
  p.buf_samples = samples;
  p.nbSamples = count;
  return p.isovalue;
}

// Samples of the unit sphere with outward normals.
MeshingPoints UnitSpherePoints(int n, unsigned seed) {
  MeshingPoints points;
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    float v[3] = {normal(random), normal(random), normal(random)};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    points.points.insert(points.points.end(), {v[0] / len, v[1] / len, v[2] / len, v[0] / len, v[1] / len, v[2] / len});
    points.colors.insert(points.colors.end(), {1, 2, 3});
    points.weights.push_back(1.0f);
  }
  return points;
}

TEST(GpuPoissonSolve, SphereFunctionSeparatesInsideFromOutside) {
  ASSERT_TRUE(kAdmitted);
  const MeshingPoints points = UnitSpherePoints(4000, 14);
  std::mt19937 random(14);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (std::size_t limit : {gpupoisson::kBlockNodeLimit, std::size_t(3000)}) {
    SCOPED_TRACE(limit);
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    p.blockNodeLimit = limit;  // the lowered limit cuts the finest depths into slabs
    ASSERT_EQ(p.RunStages(points, 0.1f, Pimpl::Stage::Isovalue), 1);
    const float iso = p.isovalue;
    ASSERT_TRUE(std::isfinite(iso));
    int insideSign = 0;
    for (int k = 0; k < 20; ++k) {
      float v[3] = {normal(random), normal(random), normal(random)};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      const float in[3] = {0.5f * v[0] / len, 0.5f * v[1] / len, 0.5f * v[2] / len};
      const float out[3] = {1.3f * v[0] / len, 1.3f * v[1] / len, 1.3f * v[2] / len};
      const float fi = FunctionAt(p, in) - iso, fo = FunctionAt(p, out) - iso;
      if (insideSign == 0) insideSign = fi > 0 ? 1 : -1;
      EXPECT_GT(fi * insideSign, 0.0f) << k;
      EXPECT_LT(fo * insideSign, 0.0f) << k;
    }
    p.ReleaseRunBuffers();
  }
}


// The same depths solved in overlapping slabs and as one block. The slabs see zero
// coefficients beyond their ends, so their blended solutions differ from the one-block
// solution by a good part of its largest coefficient (measured 0.36 at depth 4, 0.10 at
// depth 5); the surfaces still agree to a fraction of a leaf and are as close to the
// sphere.
TEST(GpuPoissonSolve, SlicedSolveAgreesWithTheOneBlockSolve) {
  ASSERT_TRUE(kAdmitted);
  const MeshingPoints points = UnitSpherePoints(4000, 14);
  Mesh meshes[2];
  std::vector<std::size_t> blocks;
  for (int k = 0; k < 2; ++k) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    if (k == 1) p.blockNodeLimit = 1500;
    ASSERT_EQ(recon->Run(points, 0.1f, meshes[k]), 1);
    if (k == 1)
      for (const auto& stats : p.solveStats) blocks.push_back(stats.blocks);
  }
  EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](std::size_t b) { return b > 1; }), 2);
  const double h = gpupoisson::testing::Hausdorff(meshes[0], meshes[1], 0.4);
  double radial[2][2] = {};  // mean and max | |x| - 1 |
  for (int k = 0; k < 2; ++k) {
    const Mesh& m = meshes[k];
    for (int i = 0; i < m.GetVertexCount(); ++i) {
      const float* x = m.GetVertices() + 3 * i;
      const double e = std::fabs(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) - 1.0);
      radial[k][0] += e / m.GetVertexCount();
      radial[k][1] = std::max(radial[k][1], e);
    }
  }
  std::printf("one block %d faces, slabs %d faces, Hausdorff %g, radial error %g / %g and %g / %g\n",
              meshes[0].GetFaceCount(), meshes[1].GetFaceCount(), h, radial[0][0], radial[0][1], radial[1][0],
              radial[1][1]);
  EXPECT_LT(h, 0.15);  // measured 0.05 (half a leaf)
  // Measured 0.0027 / 0.014 sliced, 0.0025 / 0.014 in one block; with only the first
  // slab of each sliced depth solved, 0.011 / 0.041.
  EXPECT_LT(radial[1][0], 2.0 * radial[0][0]);
  EXPECT_LT(radial[1][1], 2.0 * radial[0][1]);
}

// The walk's child test is strict at 0.999 x 1.5 widths: a lone coefficient just inside
// contributes, at the bound it does not; at node centres the walk equals the sum over
// all nodes up to table steps.
TEST(GpuPoissonEvaluation, WalkAtNodeCentresAndTheSupportBound) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(400, 3);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.06f, Pimpl::Stage::Neighbours), 1);
  const auto centre = Read<float>(p, p.nodeArray.buf_realCenter);
  const auto depth = Read<std::int32_t>(p, p.nodeArray.buf_depth);
  // A finest node far from the cube's faces.
  const std::uint32_t q = p.depth2Offset[p.maxDepth] + p.depth2NodeNum[p.maxDepth] / 2;
  std::vector<float> lone(p.tolNodeNum, 0.0f);
  lone[q] = 1e6f;
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, lone.size() * 4, lone.data());
  const float w = p.depth2RealWidth[p.maxDepth];
  const float range = 0.999f * (gpupoisson::kMaxBSPCoord * w);
  const float c = centre[3 * q];
  // The first x on the far side whose distance from the centre reaches the range.
  float at = c + range;
  while (std::fabs(at - c) < range) at = std::nextafter(at, 1e30f);
  while (std::fabs(std::nextafter(at, -1e30f) - c) >= range) at = std::nextafter(at, -1e30f);
  const float inside = std::nextafter(at, -1e30f);
  const float onBound = FunctionAt(p, {at, centre[3 * q + 1], centre[3 * q + 2]});
  const float justInside = FunctionAt(p, {inside, centre[3 * q + 1], centre[3 * q + 2]});
  EXPECT_EQ(onBound, 0.0f);
  // One of the last two table entries on x (the device's inverse width may differ from
  // the host's in the last place), the centre's on y and z.
  const auto& table = poisson::tables::buf_LUTBSPValue();
  const double a = 1e6 * table[998] * table[0] * table[0], b = 1e6 * table[999] * table[0] * table[0];
  EXPECT_GT(justInside, 0.0f);
  EXPECT_TRUE(std::fabs(justInside - a) < 1e-5 * a || std::fabs(justInside - b) < 1e-5 * b) << justInside;

  std::mt19937 random(4);
  std::uniform_real_distribution<float> coefficient(-1.0f, 1.0f);
  std::vector<float> kai(p.tolNodeNum);
  for (float& k : kai) k = coefficient(random);
  p.buf_kai = cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kai.size() * 4, kai.data());
  const NodeFunction f(p, kai);
  for (std::uint32_t n = 0; n < p.tolNodeNum; n += p.tolNodeNum / 40) {
    double expected = 0, magnitude = 0;
    f.At(&centre[3 * n], expected, magnitude);
    // Node centres put many distances on table steps, where the device's single-
    // precision inverse width may pick the neighbouring entry: about 2e-4 of the summed
    // magnitudes measured.
    EXPECT_NEAR(FunctionAt(p, {centre[3 * n], centre[3 * n + 1], centre[3 * n + 2]}), expected, 1e-3 * magnitude)
        << "node " << n << " depth " << depth[n];
  }
  p.ReleaseRunBuffers();
}

// Two levels only: depth 1 is solved on its own and nothing is up-sampled; the run
// goes on to the surface.
TEST(GpuPoissonSolve, DepthOneTreeSolvesWithoutUpsampling) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = UnitSpherePoints(200, 9);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  testing::LogCapture log;
  ASSERT_EQ(p.RunStages(points, 1.5f, Pimpl::Stage::Isovalue), 1);
  ASSERT_EQ(p.maxDepth, 1);
  const auto kai = Read<float>(p, p.buf_kai);
  ASSERT_EQ(kai.size(), 9u);
  int nonzero = 0;
  for (float k : kai) {
    EXPECT_TRUE(std::isfinite(k));
    nonzero += k != 0.0f;
  }
  EXPECT_GT(nonzero, 1);
  EXPECT_TRUE(std::isfinite(p.isovalue));
  EXPECT_EQ(p.solveStats.size(), 2u);
  EXPECT_EQ(p.solveStats[1].blocks, 1u);
  EXPECT_EQ(log.Count("error"), 0);
  p.ReleaseRunBuffers();
}

TEST(GpuPoissonSolve, FailedBlockSolveEndsTheRun) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = CapPoints(500, 5);
  for (auto fault : {Pimpl::SolveFault::Throw, Pimpl::SolveFault::NotFinite}) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    p.solveFault = fault;
    testing::LogCapture log;
    Mesh mesh;
    EXPECT_EQ(recon->Run(points, 0.1f, mesh), 0);
    EXPECT_EQ(log.Count("solve excpetion"), 1);
    EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error: solve of depth 1"), 1);
    EXPECT_EQ(p.LiveBufferCount(), 0);
    EXPECT_EQ(p.initialized, 0);
  }
}

}  // namespace
}  // namespace quarra
