/*
 * Checks the steps from corner and edge numbering to the trimmed, coloured mesh. The numbering,
 * corner values and trimming are tested on real trees, which RunStages builds up to CornersEdges
 * and leaves in the Pimpl's buffers. The crossing, cube-case and vertex kernels instead run on
 * small hand-made tables, for which only the OpenCL set-up is needed. Expected figures come from
 * brute force on the host, closed forms or a second way through the same kernel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/poisson/tests/surface_fixtures.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

// Evaluated before main, so the CPU runtime is admitted before any test creates a reconstruction.
const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;
using gpupoisson::testing::Read;
namespace tables = poisson::tables;
// Positions in the Pimpl's program array, passed to MakeKernel. They must follow the order in
// which that array is filled.
constexpr int kMc = 2;
constexpr int kPoisson = 1;

// Adds six floats, three colour bytes and one weight. The three arrays must grow together, since a
// sample is found in each by its index.
void AddPoint(MeshingPoints& points, float x, float y, float z, std::array<std::uint8_t, 3> colour = {1, 2, 3}) {
  points.points.insert(points.points.end(), {x, y, z, 0.0f, 0.0f, 1.0f});
  points.colors.insert(points.colors.end(), colour.begin(), colour.end());
  points.weights.push_back(1.0f);
}

// The fixed seed makes the cloud repeatable within one build. C++ leaves the evaluation order of
// the three u(random) arguments open, so another compiler may assign the draws to different axes.
MeshingPoints UniformPoints(int n, unsigned seed, float extent) {
  MeshingPoints points;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(0.0f, extent);
  for (int i = 0; i < n; ++i) AddPoint(points, u(random), u(random), u(random));
  return points;
}

// The device buffer is filled from host memory when it is created, so the vector may be a
// temporary that dies after the call. The vector must not be empty, because OpenCL refuses a
// buffer of size zero.
template <typename T>
cl::Buffer Upload(Pimpl& p, std::vector<T> values) {
  return cl::Buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, values.size() * sizeof(T), values.data());
}

// A position in half finest widths, exact for corners.
using Cell = std::tuple<long, long, long>;
// Corners lie whole finest widths from the cube's minimum, so their coordinates here are even.
// With w = 0.1, a corner 0.2 from the minimum gives 4 and its next corner gives 6. Rounding
// absorbs the float error, which makes the cell usable as an exact map key.
Cell CellOf(const float* x, const std::array<float, 6>& boundary, float w) {
  return {std::lround((x[0] - boundary[0]) * 2 / w), std::lround((x[1] - boundary[2]) * 2 / w),
          std::lround((x[2] - boundary[4]) * 2 / w)};
}

// Host copy of the numbering: three floats per corner, eight corner numbers and twelve edge
// numbers per finest node, two corner numbers per edge, and one owning node per edge.
struct Numbering {
  std::uint32_t nbVertices = 0, nbEdges = 0;
  std::vector<float> vertices;
  std::vector<cl_uint> node2Vertices, edges, node2Edges, edge2Owner;
};

Numbering ReadNumbering(Pimpl& p) {
  Numbering n;
  n.nbVertices = p.nbVertices;
  n.nbEdges = p.nbEdges;
  n.vertices = Read<float>(p, p.buf_vertices);
  n.node2Vertices = Read<cl_uint>(p, p.nodeArray.buf_node2Vertices);
  n.edges = Read<cl_uint>(p, p.buf_edges);
  n.node2Edges = Read<cl_uint>(p, p.nodeArray.buf_node2Edges);
  n.edge2Owner = Read<cl_uint>(p, p.buf_edge2OwnerNode);
  return n;
}

// Every corner and edge slot of every finest node holds one number; equal positions
// have equal numbers and distinct ones distinct numbers (a brute-force dedupe); each
// element belongs to the sharer with the smallest key, and numbers rise with the owner.
TEST(GpuPoissonCornersEdges, EverySharedCornerAndEdgeIsNumberedOnce) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints one;
  AddPoint(one, 0.0f, 0.0f, 0.0f);
  AddPoint(one, 0.2f, 0.2f, 0.2f);  // depth 1: the root's 8 children are the finest nodes
  struct Case {
    const char* name;
    MeshingPoints points;
    float leaf;
    std::uint32_t vertices, edges;  // 0: not known in closed form
  };
  // The eight cells form a 2 x 2 x 2 block, with 3·3·3 = 27 corners and 3·(2·3·3) = 54 edges.
  const Case cases[] = {{"one block", one, 0.1f, 27, 54},
                        {"random cloud", UniformPoints(3000, 3, 1.0f), 0.04f, 0, 0},
                        {"sphere", poisson::testing::ToMeshingPoints(poisson::testing::Sphere(4000, 2, 4)), 0.1f, 0,
                         0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    ASSERT_EQ(p.RunStages(c.points, c.leaf, Pimpl::Stage::CornersEdges), 1);
    const Numbering n = ReadNumbering(p);
    if (c.vertices) {
      EXPECT_EQ(n.nbVertices, c.vertices);
      EXPECT_EQ(n.nbEdges, c.edges);
    }
    // The finest-level arrays and both node tables count from 0 at the first finest node, so i
    // indexes all of them without the depth's offset.
    const std::size_t N = p.depth2NodeNum[p.maxDepth];
    const auto keys = Read<cl_ulong>(p, p.finestLevel.buf_key);
    const auto centres = Read<float>(p, p.finestLevel.buf_realCenter);
    const float w = p.depth2RealWidth[p.maxDepth];
    const auto& coord = tables::buf_LUTVertexID2Coord();
    const auto& ends = tables::buf_LUTEdgeID2VertexID();
    std::map<Cell, std::uint32_t> cornerAt;
    // ~0u marks an element that no node has claimed yet. The loops below lower each owner to the
    // sharer with the smallest key.
    std::vector<std::uint32_t> cornerOwner(n.nbVertices, ~0u), edgeOwner(n.nbEdges, ~0u);
    std::map<std::pair<cl_uint, cl_uint>, std::uint32_t> edgeOf;
    for (std::uint32_t i = 0; i < N; ++i) {
      for (int v = 0; v < 8; ++v) {
        const cl_uint k = n.node2Vertices[8 * i + v];
        ASSERT_LT(k, n.nbVertices) << i << " " << v;
        float expected[3];
        for (int a = 0; a < 3; ++a) {
          expected[a] = centres[3 * i + a] + w * coord[3 * v + a];
          ASSERT_NEAR(n.vertices[3 * k + a], expected[a], 1e-4f * (1 + std::fabs(expected[a])));
        }
        // emplace leaves an existing entry alone, so a later node at the same position gets back
        // the number stored first. A corner numbered twice therefore fails the next check.
        const auto [it, fresh] = cornerAt.emplace(CellOf(expected, p.boundary, w), k);
        ASSERT_EQ(it->second, k);  // one number per position
        if (cornerOwner[k] == ~0u || keys[i] < keys[cornerOwner[k]]) cornerOwner[k] = i;
      }
      for (int e = 0; e < 12; ++e) {
        const cl_uint m = n.node2Edges[12 * i + e];
        ASSERT_LT(m, n.nbEdges);
        const cl_uint a = n.node2Vertices[8 * i + ends[2 * e]], b = n.node2Vertices[8 * i + ends[2 * e + 1]];
        // Sorting the two corner numbers makes the pair independent of the direction in which a
        // node or the edge table lists them.
        const std::pair<cl_uint, cl_uint> corners{std::min(a, b), std::max(a, b)};
        EXPECT_EQ(std::min(n.edges[2 * m], n.edges[2 * m + 1]), corners.first);
        EXPECT_EQ(std::max(n.edges[2 * m], n.edges[2 * m + 1]), corners.second);
        const auto [it, fresh] = edgeOf.emplace(corners, m);
        ASSERT_EQ(it->second, m);
        if (edgeOwner[m] == ~0u || keys[i] < keys[edgeOwner[m]]) edgeOwner[m] = i;
      }
    }
    // The position check above already ties each number in use to one place. Equal sizes then mean
    // that no number below nbVertices is left unused; the edge count works the same way through
    // the corner pairs.
    EXPECT_EQ(cornerAt.size(), n.nbVertices);  // distinct positions: distinct numbers
    EXPECT_EQ(edgeOf.size(), n.nbEdges);
    for (std::uint32_t m = 0; m < n.nbEdges; ++m) {
      // The owner table holds indices into the whole tree, whereas edgeOwner counts within the
      // finest depth, hence the added offset.
      ASSERT_EQ(n.edge2Owner[m], edgeOwner[m] + p.depth2Offset[p.maxDepth]) << m;
      if (m > 0) {
        // Equality is allowed because one node can own several edges, which then have consecutive
        // numbers.
        ASSERT_LE(edgeOwner[m - 1], edgeOwner[m]);
      }
    }
    for (std::uint32_t k = 1; k < n.nbVertices; ++k) ASSERT_LE(cornerOwner[k - 1], cornerOwner[k]) << k;
    // The same numbering on a second run.
    auto again = CreatePoissonGPU();
    // A new object repeats the whole run from the set-up on. The comparisons are exact, even for
    // the float positions.
    ASSERT_EQ(again->Implementation().RunStages(c.points, c.leaf, Pimpl::Stage::CornersEdges), 1);
    const Numbering m = ReadNumbering(again->Implementation());
    EXPECT_EQ(m.node2Vertices, n.node2Vertices);
    EXPECT_EQ(m.node2Edges, n.node2Edges);
    EXPECT_EQ(m.edges, n.edges);
    EXPECT_EQ(m.vertices, n.vertices);
  }
}

// Two face neighbours share 4 corners and 4 edges; edge 9 of a node is edge 8 of its
// +y neighbour.
TEST(GpuPoissonCornersEdges, NeighboursShareTheirFace) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints one;
  AddPoint(one, 0.0f, 0.0f, 0.0f);
  AddPoint(one, 0.2f, 0.2f, 0.2f);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(one, 0.1f, Pimpl::Stage::CornersEdges), 1);
  const Numbering n = ReadNumbering(p);
  const auto keys = Read<cl_ulong>(p, p.finestLevel.buf_key);
  // Children by slot: 4x + 2y + z; slot 0 and slot 2 (its +y neighbour).
  int low = -1, high = -1;
  // A tree of depth 1 has exactly eight finest nodes. The low three bits of a key are the child
  // slot at the last level, so slot 2 (binary 010) is one step along y from slot 0.
  for (int i = 0; i < 8; ++i) {
    if ((keys[i] & 7) == 0) low = i;
    if ((keys[i] & 7) == 2) high = i;
  }
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  std::set<cl_uint> a(n.node2Vertices.begin() + 8 * low, n.node2Vertices.begin() + 8 * low + 8),
      b(n.node2Vertices.begin() + 8 * high, n.node2Vertices.begin() + 8 * high + 8), shared;
  // set_intersection needs sorted input, which is why the corner and edge numbers are first put
  // into std::set.
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(shared, shared.end()));
  EXPECT_EQ(shared.size(), 4u);
  std::set<cl_uint> ea(n.node2Edges.begin() + 12 * low, n.node2Edges.begin() + 12 * low + 12),
      eb(n.node2Edges.begin() + 12 * high, n.node2Edges.begin() + 12 * high + 12), sharedEdges;
  std::set_intersection(ea.begin(), ea.end(), eb.begin(), eb.end(), std::inserter(sharedEdges, sharedEdges.end()));
  EXPECT_EQ(sharedEdges.size(), 4u);
  EXPECT_EQ(n.node2Edges[12 * low + 9], n.node2Edges[12 * high + 8]);
  // The lower key owns the shared ones: its corners are numbered first.
  for (cl_uint k : shared) EXPECT_EQ(k, *std::find(n.node2Vertices.begin() + 8 * low, n.node2Vertices.begin() + 8 * low + 8, k));
  EXPECT_EQ(n.edge2Owner[n.node2Edges[12 * low + 9]], p.depth2Offset[p.maxDepth] + static_cast<cl_uint>(low));
}

// Gives the kernel tests a context, a queue and built programs without any tree. The member order
// matters: recon is constructed before p, which refers into it, and keeps the implementation
// alive. The constructor uses EXPECT because ASSERT returns from the function, which GoogleTest
// does not allow in a constructor.
struct Device {
  std::shared_ptr<PoissonBasedMeshReconGPU> recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  Device() { EXPECT_EQ(p.initializeOpenCL(), 1); }
};

// Crossings and cube cases around a zero corner: zero is not below the surface.
TEST(GpuPoissonExtraction, AZeroCornerCountsAsOutside) {
  ASSERT_TRUE(kAdmitted);
  Device d;
  Pimpl& p = d.p;
  const std::vector<float> values = {0.0f, -1.0f, 1.0f, 2.0f};
  // Edges 0-1 and 1-2 join a negative corner to one that is not negative and count as crossed.
  // Edge 0-2 joins 0 to 1 and is not crossed. Corner 3 touches only the uncrossed edge 2-3, so its
  // mark stays 0.
  const std::vector<cl_uint> edges = {0, 1, 0, 2, 1, 2, 2, 3};
  cl::Buffer vexNums = p.NewBuffer(16), marks = Upload(p, std::vector<cl_int>(4, 0));
  cl::Buffer vvalue = Upload(p, values);
  p.Launch(p.MakeKernel(kMc, "computeVexNums", vexNums, marks, Upload(p, edges), vvalue, cl_uint(4)), 4);
  EXPECT_EQ(Read<cl_int>(p, vexNums), (std::vector<cl_int>{1, 0, 1, 0}));
  EXPECT_EQ(Read<cl_int>(p, marks), (std::vector<cl_int>{1, 1, 1, 0}));
  // A cube whose corner 1 is the only negative one, corner 0 zero: case 2, one triangle.
  cl::Buffer triNums = p.NewBuffer(4), cubeIndex = p.NewBuffer(4);
  p.Launch(p.MakeKernel(kMc, "computeTriNums", triNums, cubeIndex,
                        Upload(p, std::vector<cl_uint>{0, 1, 2, 3, 3, 3, 3, 3}), vvalue,
                        Upload(p, tables::buf_LUTMCTriTable()),
                        cl_uint(1)),
           1);
  // The case has one bit per corner below zero, so corner 1 alone gives 1 << 1 = 2. If zero
  // counted as inside, corner 0 would add bit 0 and the case would be 3.
  EXPECT_EQ(Read<cl_int>(p, cubeIndex)[0], 2);
  EXPECT_EQ(Read<cl_int>(p, triNums)[0], 1);
}

// The surface vertex on an edge: the Hermite root where the scaled cubic has one in
// [0, 1], the linear one when d0 + d1 = 0 or the quadratic term vanishes; the axis is
// the one the edge runs along.
TEST(GpuPoissonExtraction, HermiteVerticesFallBackToLinear) {
  ASSERT_TRUE(kAdmitted);
  Device d;
  Pimpl& p = d.p;
  struct Case {
    const char* name;
    float u0, u1, d0, d1;
    int axis;
    float t;
  };
  // For values -1 and 1 with slopes 4 and 0, the Hermite cubic term is -2 - 2 + 4 + 0 = 0 and the
  // quadratic one 3 + 3 - 8 - 0 = -2. The root inside [0, 1] is about 0.293, clearly apart from
  // the linear answer 0.5.
  const float hermite = (4.0f - std::sqrt(8.0f)) / 4.0f;  // root of -2t^2 + 4t - 1
  // In the second case the slopes cancel, and the linear root is 1 / (1 + 3) = 0.25. The last case
  // swaps the ends of the Hermite one, so its root is mirrored to about 0.707.
  const Case cases[] = {{"a2 = 0", -1, 1, 1, 1, 0, 0.5f},
                        {"d0 + d1 = 0", -1, 3, 2, -2, 0, 0.25f},
                        {"hermite along x", -1, 1, 4, 0, 0, hermite},
                        {"hermite along y", -1, 1, 4, 0, 1, hermite},
                        {"hermite along z, reversed", 1, -1, 0, 4, 2, 1.0f - hermite}};
  const int n = static_cast<int>(std::size(cases));
  std::vector<float> vertices, deri, values;
  std::vector<cl_uint> edges, nonzero, addr;
  for (int k = 0; k < n; ++k) {
    const Case& c = cases[k];
    for (int end = 0; end < 2; ++end) {
      for (int a = 0; a < 3; ++a) vertices.push_back(a == c.axis && end == 1 ? 1.0f : 0.0f);
      // The other axes carry large slopes that must not be read.
      for (int a = 0; a < 3; ++a) deri.push_back(a == c.axis ? (end ? c.d1 : c.d0) : 9.0f);
      values.push_back(end ? c.u1 : c.u0);
      // Each case has two corners of its own, and slopes are pushed once per corner in the same
      // order. The table from corner to slope row is therefore the identity.
      addr.push_back(static_cast<cl_uint>(2 * k + end));
    }
    edges.insert(edges.end(), {cl_uint(2 * k), cl_uint(2 * k + 1)});
    nonzero.push_back(static_cast<cl_uint>(k));
  }
  cl::Buffer out = p.NewBuffer(std::size_t(n) * 12);
  p.Launch(p.MakeKernel(kMc, "computeMeshVertices", out, Upload(p, nonzero), Upload(p, edges), Upload(p, vertices),
                        Upload(p, deri), Upload(p, addr), Upload(p, values), 1.0f, cl_uint(n)),
           n);
  const auto got = Read<float>(p, out);
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(cases[k].name);
    // Every edge starts at 0 and has length 1, so the coordinate along its axis is t itself and
    // the other two must stay 0.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[3 * k + a], a == cases[k].axis ? cases[k].t : 0.0f, 1e-6f);
  }
}

// Corner values in segments equal one launch; a derivative whose +x neighbour corner is
// absent evaluates the function one width along +x, which the neighbour's value equals.
TEST(GpuPoissonExtraction, SegmentedValuesAndEvaluatedNeighbours) {
  ASSERT_TRUE(kAdmitted);
  const MeshingPoints points = poisson::testing::ToMeshingPoints(poisson::testing::Sphere(4000, 2, 4));
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.1f, Pimpl::Stage::CornersEdges), 1);
  cl::Buffer whole, pieces;
  p.computeVerticesValues(whole);
  p.vertexSegmentSize = 997;
  // More than 2,991 corners need at least four launches of 997, so the segment offsets are really
  // exercised.
  ASSERT_GT(p.nbVertices, 3 * 997u);
  p.computeVerticesValues(pieces);
  const auto values = Read<float>(p, whole);
  EXPECT_EQ(values, Read<float>(p, pieces));

  const auto vertices = Read<float>(p, p.buf_vertices);
  const float w = p.depth2RealWidth[p.maxDepth];
  std::map<Cell, cl_uint> at;
  for (cl_uint v = 0; v < p.nbVertices; ++v) at[CellOf(&vertices[3 * v], p.boundary, w)] = v;
  // Corners near the surface with a +x neighbour corner.
  std::vector<cl_uint> listed;
  std::vector<cl_int> neighbours;
  int pairs = 0;
  for (cl_uint v = 0; v < p.nbVertices && pairs < 20; ++v) {
    // The values already have the iso-value subtracted, so a small magnitude means a corner near
    // the surface.
    if (std::fabs(values[v]) > 0.1f * std::fabs(p.isovalue) + 1e-3f) continue;
    auto [x, y, z] = CellOf(&vertices[3 * v], p.boundary, w);
    // One finest width is two cells, hence x + 2.
    const auto right = at.find({x + 2, y, z});
    if (right == at.end()) continue;
    // Each corner is listed twice in a row: first with its real neighbour in slot 1 (+x), then
    // with that slot at -1. The other five slots are -1 both times. Twenty pairs give 40 entries
    // with six slots each.
    for (int withNeighbour = 1; withNeighbour >= 0; --withNeighbour) {
      listed.push_back(v);
      for (int s = 0; s < 6; ++s) neighbours.push_back(s == 1 && withNeighbour ? cl_int(right->second) : -1);
    }
    ++pairs;
  }
  ASSERT_EQ(pairs, 20);
  const cl_uint m = static_cast<cl_uint>(listed.size());
  cl::Buffer deri = p.NewBuffer(std::size_t(m) * 12);
  const cl_int bspSize = static_cast<cl_int>(tables::buf_LUTBSPValue().size());
  const std::size_t perDepth = std::size_t(p.maxDepth + 1) * 4;
  p.Launch(p.MakeKernel(kPoisson, "computeVerticesDerivatives", deri, Upload(p, listed), Upload(p, neighbours), whole,
                        p.buf_vertices, p.buf_kai, p.nodeArray.buf_realCenter, p.nodeArray.buf_children,
                        p.buf_depth2RealWidth, p.lookupTables.buf_LUTBSPValue, cl::Local(perDepth),
                        cl::Local(perDepth), cl::Local(std::size_t(bspSize) * 4), bspSize, gpupoisson::kMaxBSPCoord,
                        gpupoisson::InverseBSplineStep(), p.maxDepth, p.isovalue, m),
           m);
  const auto g = Read<float>(p, deri);
  double largest = 0;
  // Row k used the neighbour's stored value and row k + 1 evaluated the function there, so x
  // agrees only within a tolerance. For y and z both rows have the same inputs and must match
  // exactly.
  for (cl_uint k = 0; k < m; k += 2) {
    largest = std::max(largest, double(std::fabs(g[3 * k])));
    EXPECT_NEAR(g[3 * k], g[3 * k + 3], 1e-4f * (std::fabs(g[3 * k]) + 1e-3f)) << k;
    EXPECT_EQ(g[3 * k + 1], g[3 * k + 4]);
    EXPECT_EQ(g[3 * k + 2], g[3 * k + 5]);
  }
  // Without this check, derivatives that were all zero would pass the comparisons above.
  EXPECT_GT(largest, 0.0);
}

// The trimming and colour on hand-placed surface vertices over a real tree at leaf 0.3
// (samples within two finest widths): a sample exactly 0.5 away drops the vertex, two
// samples average their colours, a triangle with a dropped vertex goes; all dropped: false.
TEST(GpuPoissonTrimming, KeepsVerticesNearSamplesAndTheirMeanColour) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points;
  AddPoint(points, 1.0f, 1.0f, 1.0f, {255, 0, 0});
  AddPoint(points, 1.25f, 1.0f, 1.0f, {0, 0, 255});
  AddPoint(points, 3.0f, 1.0f, 1.0f, {0, 255, 0});
  // The last two samples span the bounding box and lie far from the placed vertices. Their colour
  // would show up in a mean that wrongly included them.
  AddPoint(points, 0.0f, 0.0f, 0.0f, {9, 9, 9});
  AddPoint(points, 4.0f, 2.0f, 2.0f, {9, 9, 9});
  // Vertex 0 lies 0.125 from both the red and the blue sample, vertex 1 exactly 0.5 from the green
  // one, and vertex 2 0.25 from the green one. These coordinates are exact in binary, so the 0.5
  // is a true tie with the radius.
  const std::vector<std::array<float, 3>> placed = {{1.125f, 1.0f, 1.0f}, {3.5f, 1.0f, 1.0f}, {3.25f, 1.0f, 1.0f}};
  const std::vector<std::array<int, 3>> triangles = {{0, 2, 0}, {0, 1, 2}};
  for (bool allFar : {false, true}) {
    SCOPED_TRACE(allFar ? "all far" : "placed");
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    ASSERT_EQ(p.RunStages(points, 0.3f, Pimpl::Stage::CornersEdges), 1);
    const auto owners = Read<cl_uint>(p, p.buf_edge2OwnerNode);
    const auto centres = Read<float>(p, p.finestLevel.buf_realCenter);
    const cl_uint offset = p.depth2Offset[p.maxDepth];
    // Each placed vertex on a distinct edge owned by the finest node nearest to it.
    std::vector<cl_uint> edgeOf;
    for (const auto& x : placed) {
      cl_uint best = 0;
      float bestDistance = 1e30f;
      for (cl_uint e = 0; e < p.nbEdges; ++e) {
        // The flags below allow one surface vertex per edge, so an edge already taken is skipped.
        if (std::find(edgeOf.begin(), edgeOf.end(), e) != edgeOf.end()) continue;
        const float* c = &centres[3 * (owners[e] - offset)];
        const float dd = (c[0] - x[0]) * (c[0] - x[0]) + (c[1] - x[1]) * (c[1] - x[1]) + (c[2] - x[2]) * (c[2] - x[2]);
        if (dd < bestDistance) bestDistance = dd, best = e;
      }
      edgeOf.push_back(best);
    }
    // Surface vertices come in edge order.
    std::vector<cl_int> vexNums(p.nbEdges, 0);
    for (cl_uint e : edgeOf) vexNums[e] = 1;
    std::vector<cl_uint> vexAddr(p.nbEdges);
    cl_uint running = 0;
    // A running sum that excludes the edge itself: flags 0, 1, 0, 1 give addresses 0, 0, 1, 1.
    for (cl_uint e = 0; e < p.nbEdges; ++e) vexAddr[e] = running, running += cl_uint(vexNums[e]);
    std::vector<float> vertices(9);
    std::vector<int> number(3);
    for (int j = 0; j < 3; ++j) {
      // The chosen edges need not rise in the order of placed, so each vertex is stored under the
      // number its edge gives it. In the far pass all three sit at (2.2, 2.2, 2.2), about 1.8 from
      // the nearest sample.
      number[j] = static_cast<int>(vexAddr[edgeOf[j]]);
      for (int a = 0; a < 3; ++a) vertices[3 * number[j] + a] = allFar ? 2.2f : placed[j][a];
    }
    std::vector<cl_int> faces;
    for (const auto& t : triangles)
      for (int c : t) faces.push_back(number[c]);
    Mesh mesh;
    testing::LogCapture log;
    const bool kept = p.trimAndColorMesh(mesh, Upload(p, vertices), Upload(p, faces), Upload(p, vexNums),
                                         Upload(p, vexAddr), 3, 2, 0.5f);
    if (allFar) {
      EXPECT_FALSE(kept);
      EXPECT_EQ(log.Count("no surface vertex lies within 0.5 of a sample"), 1);
      EXPECT_EQ(mesh.GetVertexCount(), 0);
      continue;
    }
    ASSERT_TRUE(kept);
    ASSERT_EQ(mesh.GetVertexCount(), 2);
    ASSERT_EQ(mesh.GetFaceCount(), 1);
    // The kept vertices 0 and 2 in their surface order.
    const int first = number[0] < number[2] ? 0 : 2, second = 2 - first;
    // Red and blue average to (0.5, 0, 0.5) on a scale where 255 is 1. The middle entry belongs to
    // the dropped vertex and is not read.
    const std::array<std::array<float, 3>, 3> colour = {{{0.5f, 0.0f, 0.5f}, {}, {0.0f, 1.0f, 0.0f}}};
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(mesh.GetVertices()[a], placed[first][a]);
      EXPECT_EQ(mesh.GetVertices()[3 + a], placed[second][a]);
      EXPECT_EQ(mesh.GetColors()[a], colour[first][a]);
      EXPECT_EQ(mesh.GetColors()[3 + a], colour[second][a]);
    }
    // Dropping vertex 1 renumbers the rest without gaps. If vertex 2 comes first in surface order,
    // v0 is 1 and v2 is 0, and the remaining face reads 1, 0, 1.
    const int v0 = first == 0 ? 0 : 1, v2 = 1 - v0;
    EXPECT_EQ(mesh.GetFaces()[0], v0);
    EXPECT_EQ(mesh.GetFaces()[1], v2);
    EXPECT_EQ(mesh.GetFaces()[2], v0);
    EXPECT_EQ(mesh.GetNormals(), nullptr);
  }
}

}  // namespace
}  // namespace quarra
