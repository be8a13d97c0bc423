/*
 * Rebuilds the octree and the divergence right-hand side on the host and holds the device's
 * results against them. RunStages takes a point set up to a chosen stage; a test then reads the
 * buffers or calls the next stages by hand. The host tree starts from the device's sorted samples,
 * and the host divergence starts from the device's tree, so each comparison covers only the steps
 * after its input. Both sides number nodes depth by depth from the root, in ascending key order
 * within a depth. Buffers have to be read before ReleaseRunBuffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;
using Key = std::uint64_t;

// The three arrays grow together: six floats, three colour values and one weight per point.
void AddPoint(MeshingPoints& points, float x, float y, float z, float nx = 0.0f, float ny = 0.0f, float nz = 1.0f) {
  points.points.insert(points.points.end(), {x, y, z, nx, ny, nz});
  points.colors.insert(points.colors.end(), {10, 20, 30});
  points.weights.push_back(1.0f);
}

// Uniform samples in [0, extent]^3 plus clusters at a face and a corner of the box, with
// random unit normals.
MeshingPoints ClusteredPoints(int n, unsigned seed, float extent) {
  MeshingPoints points;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  // A third of the points stays uniform and the rest crowd a face and a corner. The tree thus gets
  // densely filled cells as well as nodes at the cube's border, where some neighbours do not
  // exist.
  for (int i = 0; i < n; ++i) {
    float p[3] = {u(random) * extent, u(random) * extent, u(random) * extent};
    if (i % 3 == 1) p[0] = extent * (1.0f - 0.02f * u(random));           // at the upper x face
    if (i % 3 == 2) for (float& c : p) c = extent * 0.02f * u(random);   // at the lower corner
    float nv[3] = {normal(random), normal(random), normal(random)};
    const float len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    AddPoint(points, p[0], p[1], p[2], nv[0] / len, nv[1] / len, nv[2] / len);
  }
  return points;
}

using gpupoisson::testing::Read;

// Packs three bits per level with x highest, the finest level in the lowest bits. Cell (1, 2, 3)
// at depth 2 gives 101 for the low bits and 011 for the high ones, so 011101 = 29. Shifting right
// by 3 gives the parent's key, here 3 for cell (0, 1, 1).
Key CellKey(const int c[3], int depth) {
  Key key = 0;
  for (int k = 0; k < depth; ++k)
    for (int a = 0; a < 3; ++a) key |= Key((c[a] >> k) & 1) << (3 * k + 2 - a);
  return key;
}
// Inverse of CellKey for the same depth: key 29 at depth 2 gives (1, 2, 3). The bits are ORed in,
// so the coordinates are cleared first.
void KeyCell(Key key, int depth, int c[3]) {
  c[0] = c[1] = c[2] = 0;
  for (int k = 0; k < depth; ++k)
    for (int a = 0; a < 3; ++a) c[a] |= int((key >> (3 * k + 2 - a)) & 1) << k;
}

// The tree the octree stage must build, from the sorted samples and the rules: the
// eight finest nodes around each sample, the 27 nodes around each coarser node with
// children, every node with its seven siblings.
struct HostTree {
  int D = 0;
  std::vector<std::vector<Key>> keys;       // per depth, ascending
  std::vector<std::map<Key, int>> index;    // key -> global index, per depth
  std::vector<std::uint32_t> offset;
  std::uint32_t total = 0;
  // pidx and pnum give the first sample and the sample count of a node; didx and dnum give the
  // first finest node below it and their count. A node without samples keeps 0 in both pidx and
  // pnum, so pidx means something only where pnum is not 0.
  std::vector<std::uint32_t> pidx, pnum, didx, dnum;
  // children holds the index of the first of eight consecutive children. Both links are -1 where
  // there is none.
  std::vector<std::int32_t> parent, children, depth;
  // Per sample: 3x3x3 slots and weights of its 8 finest neighbours (-1, 0 outside).
  std::vector<int> idNBR;
  std::vector<float> weightNBR;

  // The range check has to come before the key: CellKey keeps only the low bits, so at depth 2 a
  // coordinate of -1 would turn into 3 and 4 into 0, and the search would find an unrelated cell.
  int Find(int d, const int c[3]) const {
    const int last = (1 << d) - 1;
    for (int a = 0; a < 3; ++a)
      if (c[a] < 0 || c[a] > last) return -1;
    auto it = index[d].find(CellKey(c, d));
    return it == index[d].end() ? -1 : it->second;
  }
};

// Reduces the keys to their distinct parents and expands each into all eight children. {9, 10, 9}
// has the single parent 1 and gives 8 to 15. The result is ascending, free of duplicates and a
// multiple of eight long, which BuildHostTree relies on when it steps through siblings.
std::vector<Key> WithSiblings(const std::vector<Key>& unique) {
  std::vector<Key> parents;
  for (Key k : unique) parents.push_back(k >> 3);
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  std::vector<Key> out;
  for (Key q : parents)
    for (Key i = 0; i < 8; ++i) out.push_back(q << 3 | i);
  return out;
}

// Takes the depth, cell widths and cube from p, so the stages up to the sample keys must have run.
// The samples must be in key order, because a node's samples are described as one contiguous
// range.
HostTree BuildHostTree(const Pimpl& p, const std::vector<float>& samples) {
  HostTree t;
  const int D = t.D = p.maxDepth;
  const std::size_t n = samples.size() / 6;
  const float w = p.depth2RealWidth[D];
  const int last = (1 << D) - 1;
  std::vector<Key> finestOf(n), unique;
  t.idNBR.assign(8 * n, -1);
  t.weightNBR.assign(8 * n, 0.0f);
  for (std::size_t s = 0; s < n; ++s) {
    int c[3], dir[3];
    float f[3];
    for (int a = 0; a < 3; ++a) {
      const float pa = samples[6 * s + a];
      // A sample on the cube's upper face divides to 2^D, one past the end, and is pulled back
      // into the last cell: 1 / 0.0625 = 16 becomes 15 at depth 4.
      c[a] = std::clamp(int((pa - p.boundary[2 * a]) / w), 0, last);
      const float centre = p.boundary[2 * a] + 0.5f * w + w * float(c[a]);
      // On each axis dir points to the side of the cell centre where the sample lies, and f is its
      // distance from that centre in cell widths, at most about 0.5.
      dir[a] = pa - centre >= 0.0f ? 1 : -1;
      f[a] = std::fabs(pa - centre) / w;
    }
    finestOf[s] = CellKey(c, D);
    for (int j = 0; j < 8; ++j) {
      // The bits of j choose the axes along which to step to the adjacent cell, with x as bit 2; j
      // = 0 is the sample's own cell. The weights are trilinear: f = (0.25, 0, 0.5) gives j = 5
      // the weight 0.25 x 1 x 0.5 = 0.125.
      const int o[3] = {(j & 4) ? dir[0] : 0, (j & 2) ? dir[1] : 0, (j & 1) ? dir[2] : 0};
      int q[3];
      bool inside = true;
      float weight = 1.0f;
      for (int a = 0; a < 3; ++a) {
        q[a] = c[a] + o[a];
        inside = inside && q[a] >= 0 && q[a] <= last;
        weight *= o[a] ? f[a] : 1.0f - f[a];
      }
      // Cells outside the cube keep slot -1 and weight 0 and create no node. A cell inside is
      // created even when its weight is 0.
      if (!inside) continue;
      unique.push_back(CellKey(q, D));
      // Offsets of -1 to 1 become a slot from 0 to 26 with x slowest: the cell itself is 13, and
      // (1, 0, -1) is 21.
      t.idNBR[8 * s + j] = (o[0] + 1) * 9 + (o[1] + 1) * 3 + (o[2] + 1);
      t.weightNBR[8 * s + j] = weight;
    }
  }
  t.keys.assign(D + 1, {});
  // The root has no siblings, so depth 0 is set directly; WithSiblings would turn key 0 into eight
  // nodes.
  t.keys[D] = D > 0 ? WithSiblings(unique) : std::vector<Key>{0};
  // Works from fine to coarse, since each depth follows from the one below. Every group of eight
  // siblings has one parent at depth d, and the cells around that parent, itself included, are
  // created where they lie inside the cube. A node with children therefore has all the neighbours
  // the cube allows.
  for (int d = D - 1; d >= 0; --d) {
    std::vector<Key> around;
    for (std::size_t g = 0; g < t.keys[d + 1].size(); g += 8) {
      int c[3];
      KeyCell(t.keys[d + 1][g] >> 3, d, c);
      for (int i = 0; i < 27; ++i) {
        const int q[3] = {c[0] + i / 9 - 1, c[1] + (i / 3) % 3 - 1, c[2] + i % 3 - 1};
        if (std::min({q[0], q[1], q[2]}) >= 0 && std::max({q[0], q[1], q[2]}) <= (1 << d) - 1)
          around.push_back(CellKey(q, d));
      }
    }
    t.keys[d] = d > 0 ? WithSiblings(around) : std::vector<Key>{0};
  }
  t.offset.assign(D + 1, 0);
  t.index.assign(D + 1, {});
  t.total = 1;
  for (int d = 1; d <= D; ++d) {
    t.offset[d] = t.total;
    t.total += static_cast<std::uint32_t>(t.keys[d].size());
  }
  for (int d = 0; d <= D; ++d)
    for (std::size_t i = 0; i < t.keys[d].size(); ++i) t.index[d][t.keys[d][i]] = int(t.offset[d] + i);
  t.pidx.assign(t.total, 0);
  t.pnum.assign(t.total, 0);
  t.didx.assign(t.total, 0);
  t.dnum.assign(t.total, 0);
  t.parent.assign(t.total, -1);
  t.children.assign(t.total, -1);
  t.depth.assign(t.total, 0);
  // Samples are visited from last to first, so the final write to pidx is the node's smallest
  // sample index. Each sample counts once at every depth, through the prefix of its finest key.
  for (std::size_t s = n; s-- > 0;)
    for (int d = 0; d <= D; ++d) {
      const int node = t.index[d].at(finestOf[s] >> (3 * (D - d)));
      t.pidx[node] = static_cast<std::uint32_t>(s);
      ++t.pnum[node];
    }
  for (int d = 0; d <= D; ++d)
    for (Key k : t.keys[d]) {
      const int node = t.index[d].at(k);
      t.depth[node] = d;
      if (d > 0) t.parent[node] = t.index[d - 1].at(k >> 3);
      if (d < D) {
        // Finding the first child is enough, because siblings are created eight at a time and are
        // consecutive in key order.
        auto it = t.index[d + 1].find(k << 3);
        if (it != t.index[d + 1].end()) t.children[node] = it->second;
      }
    }
  // Keys ascend, so the first finest node to reach an ancestor is its didx. A finest node counts
  // itself, giving dnum 1. With a single depth the loop is skipped and the root keeps dnum 0.
  if (D > 0)
    for (Key k : t.keys[D])
      for (int d = D; d >= 0; --d) {
        const int node = t.index[d].at(k >> (3 * (D - d)));
        if (t.dnum[node]++ == 0) t.didx[node] = static_cast<std::uint32_t>(t.index[D].at(k));
      }
  return t;
}

struct DeviceTree {
  std::vector<Key> key;
  std::vector<std::uint32_t> pidx, pnum, didx, dnum, keyXYZ;
  std::vector<std::int32_t> parent, children, depth, neighbor;
  std::vector<float> realCenter;
};

// The neighbour, coordinate and centre buffers come from steps after the octree build. Where a
// handle is still empty its vector stays empty, so the tree can be read at either point.
DeviceTree ReadTree(Pimpl& p) {
  const auto& a = p.nodeArray;
  DeviceTree t;
  t.key = Read<Key>(p, a.buf_key);
  t.pidx = Read<std::uint32_t>(p, a.buf_pidx);
  t.pnum = Read<std::uint32_t>(p, a.buf_pnum);
  t.didx = Read<std::uint32_t>(p, a.buf_didx);
  t.dnum = Read<std::uint32_t>(p, a.buf_dnum);
  t.parent = Read<std::int32_t>(p, a.buf_parent);
  t.children = Read<std::int32_t>(p, a.buf_children);
  t.depth = Read<std::int32_t>(p, a.buf_depth);
  if (a.buf_neighbor()) t.neighbor = Read<std::int32_t>(p, a.buf_neighbor);
  if (a.buf_keyXYZ()) t.keyXYZ = Read<std::uint32_t>(p, a.buf_keyXYZ);
  if (a.buf_realCenter()) t.realCenter = Read<float>(p, a.buf_realCenter);
  return t;
}

// Runs through the octree (and the neighbour stage when the tree has two depths).
void ExpectTreeMatches(const MeshingPoints& points, float leaf, int depth) {
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  // Stopping before the octree leaves the sorted samples readable for the host build; the
  // remaining steps are then called by hand in their order.
  ASSERT_EQ(p.RunStages(points, leaf, Pimpl::Stage::SampleKeys), 1);
  ASSERT_EQ(p.maxDepth, depth);
  const std::vector<float> samples = Read<float>(p, p.buf_samples);
  const HostTree host = BuildHostTree(p, samples);
  p.buildOctree();
  EXPECT_FALSE(p.buf_sampleKeys());
  if (depth > 0) {
    p.computeNodeNeighbors();
    p.computeNodeKeyXYZ();
    p.computeNodeRealCenter();
  }
  const DeviceTree t = ReadTree(p);
  ASSERT_EQ(p.tolNodeNum, host.total);
  ASSERT_EQ(p.depth2Offset, host.offset);
  for (int d = 0; d <= depth; ++d) EXPECT_EQ(p.depth2NodeNum[d], host.keys[d].size()) << d;
  EXPECT_EQ(Read<std::uint32_t>(p, p.buf_depth2Offset), host.offset);
  for (std::uint32_t n = 0; n < host.total; ++n) {
    const int d = host.depth[n];
    // Relies on the shared numbering: a node's index minus the offset of its depth is its position
    // in that depth's key list.
    const Key k = host.keys[d][n - host.offset[d]];
    ASSERT_EQ(t.key[n], k) << n;
    ASSERT_EQ(t.depth[n], d) << n;
    ASSERT_EQ(t.pidx[n], host.pidx[n]) << n;
    ASSERT_EQ(t.pnum[n], host.pnum[n]) << n;
    ASSERT_EQ(t.didx[n], host.didx[n]) << n;
    ASSERT_EQ(t.dnum[n], host.dnum[n]) << n;
    ASSERT_EQ(t.parent[n], host.parent[n]) << n;
    ASSERT_EQ(t.children[n], host.children[n]) << n;
    if (depth == 0) continue;
    int c[3];
    KeyCell(k, d, c);
    for (int a = 0; a < 3; ++a) {
      ASSERT_EQ(t.keyXYZ[3 * n + a], std::uint32_t(c[a])) << n;
      const float centre = p.boundary[2 * a] + p.depth2RealWidth[d] * (0.5f + float(c[a]));
      ASSERT_NEAR(t.realCenter[3 * n + a], centre, 1e-5f * p.depth2RealWidth[0]) << n;
    }
    // Neighbour lists cover only the depths above the finest, so the last depth has nothing to
    // compare.
    if (d == depth) continue;
    // Every list against a search by coordinates at the node's depth, and symmetric.
    for (int i = 0; i < 27; ++i) {
      const int q[3] = {c[0] + i / 9 - 1, c[1] + (i / 3) % 3 - 1, c[2] + i % 3 - 1};
      const int expected = host.Find(d, q);
      ASSERT_EQ(t.neighbor[27 * n + i], expected) << "node " << n << " slot " << i;
      if (expected >= 0) {
        // Slots i and 26 - i are opposite directions: 22 is one step up in x and 4 one step down.
        // If n lists a node in slot i, that node must list n in slot 26 - i.
        ASSERT_EQ(t.neighbor[27 * expected + 26 - i], int(n));
      }
    }
  }
  // Sample neighbours: slots, weights, markers.
  const auto id = Read<std::int32_t>(p, p.sampleNeighbours.buf_idNBR);
  const auto weight = Read<float>(p, p.sampleNeighbours.buf_weightNBR);
  ASSERT_EQ(id, host.idNBR);
  for (std::size_t j = 0; j < weight.size(); ++j) ASSERT_NEAR(weight[j], host.weightNBR[j], 1e-5f) << j;
  if (depth > 0) {
    // The finest copies: slices of the full arrays, indices still global.
    p.extractFinestLevels();
    const auto& f = p.finestLevel;
    // Neighbours and children are sliced from the depth above the finest, the last one that has
    // them; the other arrays come from the finest depth itself.
    const std::size_t above = p.depth2Offset[depth - 1], finest = p.depth2Offset[depth];
    auto slice = [](const auto& v, std::size_t from, std::size_t n) {
      return std::vector<typename std::decay_t<decltype(v)>::value_type>(v.begin() + from, v.begin() + from + n);
    };
    EXPECT_EQ(Read<std::int32_t>(p, f.buf_neighbor), slice(t.neighbor, 27 * above, 27 * p.depth2NodeNum[depth - 1]));
    EXPECT_EQ(Read<std::int32_t>(p, f.buf_children), slice(t.children, above, p.depth2NodeNum[depth - 1]));
    EXPECT_EQ(Read<std::int32_t>(p, f.buf_parent), slice(t.parent, finest, p.depth2NodeNum[depth]));
    EXPECT_EQ(Read<Key>(p, f.buf_key), slice(t.key, finest, p.depth2NodeNum[depth]));
    EXPECT_EQ(Read<std::uint32_t>(p, f.buf_pidx), slice(t.pidx, finest, p.depth2NodeNum[depth]));
    EXPECT_EQ(Read<std::uint32_t>(p, f.buf_pnum), slice(t.pnum, finest, p.depth2NodeNum[depth]));
    EXPECT_EQ(Read<float>(p, f.buf_realCenter), slice(t.realCenter, 3 * finest, 3 * p.depth2NodeNum[depth]));
    // The root: coordinates 0, centre the cube's, list only itself.
    EXPECT_EQ(t.neighbor[13], 0);
    EXPECT_EQ(std::count(t.neighbor.begin(), t.neighbor.begin() + 27, -1), 26);
    EXPECT_NEAR(t.realCenter[0], 0.5f * (p.boundary[0] + p.boundary[1]), 1e-5f * p.depth2RealWidth[0]);
  }
  p.ReleaseRunBuffers();
  EXPECT_EQ(p.LiveBufferCount(), 0);
}

TEST(GpuPoissonOctree, MatchesTheHostTreeAtEveryDepth) {
  ASSERT_TRUE(kAdmitted);
  // Extent 1: leaf 1 gives depth 0; 1/2^k (a shade above) gives k.
  const struct {
    int n;
    float leaf;
    int depth;
  } cases[] = {{50, 1.5f, 0}, {200, 0.6f, 1}, {300, 0.3f, 2}, {2000, 0.13f, 3}, {3000, 0.07f, 4},
               {6000, 0.04f, 5}, {20000, 0.02f, 6}};
  // The leaves leave slack for a box slightly smaller than 1: 0.13 x 4 = 0.52 is too small and
  // 0.13 x 8 = 1.04 covers it, so the depth is 3. Each depth gets its own seed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    ExpectTreeMatches(ClusteredPoints(c.n, 11 + c.depth, 1.0f), c.leaf, c.depth);
  }
}

TEST(GpuPoissonOctree, PartCasesOfTheFinestDepth) {
  ASSERT_TRUE(kAdmitted);
  // All samples in one octant of one interior cell: eight finest keys.
  MeshingPoints octant;
  // These x values run from 0.52 to 0.539, inside cell 4 (0.5 to 0.625) and below its centre
  // 0.5625. All twenty samples thus step towards cell 3 on each axis and share the same eight
  // cells.
  for (int i = 0; i < 20; ++i) AddPoint(octant, 0.52f + 0.001f * i, 0.52f, 0.52f);
  AddPoint(octant, 0.0f, 0.0f, 0.0f);  // the box: a cube of side 1 at leaf 1/8
  AddPoint(octant, 1.0f, 1.0f, 1.0f);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(octant, 0.125f, Pimpl::Stage::Octree), 1);
  ASSERT_EQ(p.maxDepth, 3);
  const DeviceTree t = ReadTree(p);
  const auto id = Read<std::int32_t>(p, p.sampleNeighbours.buf_idNBR);
  const auto weight = Read<float>(p, p.sampleNeighbours.buf_weightNBR);
  // Sample 0 in key order is the corner sample: only its own cell is kept.
  EXPECT_EQ(id[0], 13);
  EXPECT_EQ(std::count(id.begin(), id.begin() + 8, -1), 7);
  EXPECT_EQ(std::count(weight.begin() + 1, weight.begin() + 8, 0.0f), 7);
  // An interior sample keeps all eight with weights summing to 1.
  const float sum = std::accumulate(weight.begin() + 8, weight.begin() + 16, 0.0f);
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_EQ(std::count(id.begin() + 8, id.begin() + 16, -1), 0);
  // A node one above the finest with children: dnum 8, didx its first child.
  bool seen = false;
  for (std::uint32_t n = p.depth2Offset[2]; n < p.depth2Offset[3]; ++n)
    if (t.children[n] != -1) {
      EXPECT_EQ(t.dnum[n], 8u);
      EXPECT_EQ(t.didx[n], std::uint32_t(t.children[n]));
      seen = true;
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(p.tolNodeNum, 1 + p.depth2NodeNum[1] + p.depth2NodeNum[2] + p.depth2NodeNum[3]);
  EXPECT_EQ(p.depth2Offset[1], 1u);
  p.ReleaseRunBuffers();
}

TEST(GpuPoissonOctree, SingleDepthEndsAtTheNeighbourStage) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = ClusteredPoints(40, 5, 0.5f);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  // The root alone: every sample in it, no finest-level count of its own.
  ASSERT_EQ(p.RunStages(points, 1.0f, Pimpl::Stage::Octree), 1);
  const DeviceTree t = ReadTree(p);
  ASSERT_EQ(p.tolNodeNum, 1u);
  EXPECT_EQ(t.pidx[0], 0u);
  EXPECT_EQ(t.pnum[0], 40u);
  EXPECT_EQ(t.didx[0], 0u);
  EXPECT_EQ(t.dnum[0], 0u);
  EXPECT_EQ(t.parent[0], -1);
  EXPECT_EQ(t.children[0], -1);
  p.ReleaseRunBuffers();
  // Capturing starts after the first run, so only messages from Run are counted. A single-depth
  // tree has no depth above the finest to hold neighbour lists, and OpenCL rejects a buffer of
  // size zero; Run is expected to return 0 after one logged error and leave no buffer alive.
  testing::LogCapture log;
  Mesh mesh;
  EXPECT_EQ(recon->Run(points, 1.0f, mesh), 0);
  EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error: clCreateBuffer"), 1);
  EXPECT_EQ(p.LiveBufferCount(), 0);
}

TEST(GpuPoissonOctree, UpperFaceSamplesStayInTheLastCell) {
  ASSERT_TRUE(kAdmitted);
  // Extent exactly leaf x 2^4: the far corner lies on the cube's upper faces.
  MeshingPoints points = ClusteredPoints(500, 9, 1.0f);
  AddPoint(points, 0.0f, 0.0f, 0.0f);
  AddPoint(points, 1.0f, 1.0f, 1.0f);
  {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    ASSERT_EQ(p.RunStages(points, 0.0625f, Pimpl::Stage::SampleKeys), 1);
    ASSERT_EQ(p.maxDepth, 4);
    const auto keys = Read<Key>(p, p.buf_sampleKeys);
    // Four levels take 12 bits, which sit from bit 31 upwards in a sample key; the shift drops
    // what lies below. All ones means the upper half was taken on every axis at every level.
    EXPECT_EQ(keys.back() >> 31, 0xFFFull);  // cell (15, 15, 15): the last key
    p.ReleaseRunBuffers();
    ExpectTreeMatches(points, 0.0625f, 4);
  }
  testing::LogCapture log;
  Mesh mesh;
  auto recon = CreatePoissonGPU();
  recon->Run(points, 0.0625f, mesh);
  EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error"), 0);
}

TEST(GpuPoissonOctree, TooDeepOrUnboundedSetsEndBeforeAnyTable) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints deep;
  AddPoint(deep, 0.0f, 0.0f, 0.0f);
  AddPoint(deep, 409.6f, 1.0f, 1.0f);  // depth 12 at leaf 0.1
  MeshingPoints unbounded;
  AddPoint(unbounded, -2e38f, 0.0f, 0.0f);
  // Both coordinates are finite, but their distance of 4e38 exceeds the largest float, about
  // 3.4e38, so the extent becomes infinite.
  AddPoint(unbounded, 2e38f, 0.0f, 0.0f);
  MeshingPoints deepest;  // depth 11 still fits
  AddPoint(deepest, 0.0f, 0.0f, 0.0f);
  AddPoint(deepest, 204.8f, 1.0f, 1.0f);
  for (const MeshingPoints* points : {&deep, &unbounded}) {
    auto recon = CreatePoissonGPU();
    Pimpl& p = recon->Implementation();
    testing::LogCapture log;
    EXPECT_EQ(p.RunStages(*points, 0.1f, Pimpl::Stage::Divergence), 0);
    EXPECT_EQ(log.Count("PoissonBasedMeshReconGPU error: octree depth above 11"), 1);
    EXPECT_EQ(p.LiveBufferCount(), 0);
    Mesh mesh;
    // The same object is run again after the failure and must fail the same way, again without
    // leaving a buffer behind.
    EXPECT_EQ(recon->Run(*points, 0.1f, mesh), 0);
    EXPECT_EQ(p.LiveBufferCount(), 0);
  }
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  // Goes only as far as the upload, enough to read the depth: 204.8 / 0.1 = 2048 = 2^11.
  ASSERT_EQ(p.RunStages(deepest, 0.1f, Pimpl::Stage::Upload), 1);
  EXPECT_EQ(p.maxDepth, 11);
}


// Mean positions, the splatted and smoothed field and the right-hand side, in double
// precision from the device's tree and sample neighbours.
struct HostDivergence {
  std::vector<double> mean, v, b;
};

HostDivergence ComputeHostDivergence(Pimpl& p, const DeviceTree& t, const std::vector<float>& samples,
                                     const std::vector<std::int32_t>& id, const std::vector<float>& weight) {
  const int D = p.maxDepth;
  const std::size_t N = t.key.size();
  // Neighbours are looked up by depth and coordinates rather than in the device's lists, which
  // lack the finest depth. Cells outside the cube are simply absent from the map. The coordinates
  // must have been computed before the tree was read.
  std::map<std::array<int, 4>, int> at;
  for (std::size_t n = 0; n < N; ++n)
    at[{t.depth[n], int(t.keyXYZ[3 * n]), int(t.keyXYZ[3 * n + 1]), int(t.keyXYZ[3 * n + 2])}] = int(n);
  auto neighbour = [&](std::size_t n, int i) {
    auto it = at.find({t.depth[n], int(t.keyXYZ[3 * n]) + i / 9 - 1, int(t.keyXYZ[3 * n + 1]) + (i / 3) % 3 - 1,
                       int(t.keyXYZ[3 * n + 2]) + i % 3 - 1});
    return it == at.end() ? -1 : it->second;
  };
  HostDivergence h;
  h.mean.assign(3 * N, 0.0);
  // A node without samples skips the loop and keeps a mean of 0, so there is no division by a zero
  // count.
  for (std::size_t n = 0; n < N; ++n)
    for (std::uint32_t s = t.pidx[n]; s < t.pidx[n] + t.pnum[n]; ++s)
      for (int a = 0; a < 3; ++a) h.mean[3 * n + a] += samples[6 * s + a] / double(t.pnum[n]);
  h.v.assign(3 * N, 0.0);
  // Each sample adds its normal, scaled by the trilinear weight, to up to eight finest nodes;
  // slots of -1 are passed over.
  for (std::size_t n = p.depth2Offset[D]; n < N; ++n)
    for (std::uint32_t s = t.pidx[n]; s < t.pidx[n] + t.pnum[n]; ++s)
      for (int j = 0; j < 8; ++j) {
        const int slot = id[8 * s + j];
        const int to = slot < 0 ? -1 : neighbour(n, slot);
        if (to < 0) continue;
        for (int a = 0; a < 3; ++a) h.v[3 * to + a] += double(samples[6 * s + 3 + a]) * weight[8 * s + j];
      }
  // A coarser node holds the sum, not the mean, of its eight children, so the order must be fine
  // to coarse. Nodes without children get 0.
  for (int d = D - 1; d >= 0; --d)
    for (std::size_t n = p.depth2Offset[d]; n < p.depth2Offset[d] + p.depth2NodeNum[d]; ++n)
      for (int a = 0; a < 3; ++a) {
        double sum = 0.0;
        if (t.children[n] >= 0)
          for (int c = 0; c < 8; ++c) sum += h.v[3 * (t.children[n] + c) + a];
        h.v[3 * n + a] = sum;
      }
  // Slots of the two face neighbours along x, y and z. Six passes smooth along each axis twice.
  const int sides[3][2] = {{4, 22}, {10, 16}, {12, 14}};
  for (int pass = 0; pass < 6; ++pass) {
    // Every pass reads the previous field and writes a new one; updating in place would mix
    // smoothed and unsmoothed neighbours.
    std::vector<double> out(3 * N);
    for (std::size_t n = 0; n < N; ++n)
      for (int a = 0; a < 3; ++a) {
        double value = 0.75 * h.v[3 * n + a];
        for (int side : sides[pass % 3]) {
          const int o = neighbour(n, side);
          // A missing neighbour adds nothing and the weights are not rescaled, so a constant field
          // of 1 drops to 0.875 at a border node.
          if (o >= 0) value += 0.125 * h.v[3 * o + a];
        }
        out[3 * n + a] = value;
      }
    h.v.swap(out);
  }
  const std::vector<float> integral = Read<float>(p, p.lookupTables.buf_LUTBSPIntegral);
  h.b.assign(N, 0.0);
  for (std::size_t n = 0; n < N; ++n) {
    const int d = t.depth[n];
    const float* fI = &integral[6 * d];
    const float* dfI = &integral[6 * d + 3];
    double sum = 0.0;
    for (int i = 0; i < 27; ++i) {
      // Skipping the node itself loses nothing: every term would contain the derivative integral
      // over the middle cell, which is 0.
      const int o = i == 13 ? -1 : neighbour(n, i);
      if (o < 0) continue;
      const double vx = h.v[3 * o], vy = h.v[3 * o + 1], vz = h.v[3 * o + 2];
      const int ix = i / 9, iy = (i / 3) % 3, iz = i % 3;
      // Each vector component takes the derivative integral along its own axis and the value
      // integrals along the other two.
      sum += vx * dfI[ix] * fI[iy] * fI[iz] + vy * fI[ix] * dfI[iy] * fI[iz] + vz * fI[ix] * fI[iy] * dfI[iz];
    }
    // The product of three integrals grows with the cell volume, 8 times per coarser depth, and
    // the division cancels that. With D = 5 and d = 3 the divisor is 64.
    h.b[n] = sum / std::pow(8.0, D - d);
  }
  return h;
}

TEST(GpuPoissonDivergence, MatchesTheHostComputation) {
  ASSERT_TRUE(kAdmitted);
  for (const auto& [n, leaf] : {std::pair{400, 0.13f}, std::pair{5000, 0.04f}}) {
    MeshingPoints points = ClusteredPoints(n, 21, 1.0f);
    std::vector<float> runB;
    // The second run repeats the first on a new object. The two must agree within the tolerance,
    // not bit for bit.
    for (int run = 0; run < 2; ++run) {
      auto recon = CreatePoissonGPU();
      Pimpl& p = recon->Implementation();
      ASSERT_EQ(p.RunStages(points, leaf, Pimpl::Stage::Neighbours), 1);
      const DeviceTree t = ReadTree(p);
      const auto samples = Read<float>(p, p.buf_samples);
      const auto id = Read<std::int32_t>(p, p.sampleNeighbours.buf_idNBR);
      const auto weight = Read<float>(p, p.sampleNeighbours.buf_weightNBR);
      const HostDivergence h = ComputeHostDivergence(p, t, samples, id, weight);
      // The tree, samples and weights have been read by now, so the host result rests on the same
      // input as these two steps.
      p.computeWeightedSamples();
      p.computeDivergence();
      const auto mean = Read<float>(p, p.buf_weightedSamples);
      const auto b = Read<float>(p, p.buf_b);
      ASSERT_EQ(b.size(), t.key.size());
      for (std::size_t j = 0; j < mean.size(); ++j) ASSERT_NEAR(mean[j], h.mean[j], 1e-5) << j;
      double largest = 0.0, worst = 0.0;
      for (double value : h.b) largest = std::max(largest, std::fabs(value));
      for (std::size_t j = 0; j < b.size(); ++j) worst = std::max(worst, std::fabs(b[j] - h.b[j]));
      ASSERT_GT(largest, 0.0);
      // The bound is relative to the largest entry, since single entries can cancel to almost
      // nothing. The check above keeps the bound from being 0.
      EXPECT_LT(worst, 1.5e-6 * largest) << "largest " << largest;
      EXPECT_EQ(b[0], 0.0f);  // the root has no neighbour but itself
      if (run == 1) {
        for (std::size_t j = 0; j < b.size(); ++j) ASSERT_NEAR(b[j], runB[j], 1.5e-6 * largest) << j;
      }
      runB = b;
      EXPECT_EQ(p.LiveBufferCount() > 0, true);
      p.ReleaseRunBuffers();
    }
  }
}

TEST(GpuPoissonDivergence, ZeroFieldGivesZeroRightHandSide) {
  ASSERT_TRUE(kAdmitted);
  MeshingPoints points = ClusteredPoints(800, 4, 1.0f);
  // Clears floats 3 to 5 of every sample, its normal, and leaves the positions, so a full tree is
  // still built.
  for (std::size_t s = 0; s < points.points.size() / 6; ++s) std::fill_n(points.points.begin() + 6 * s + 3, 3, 0.0f);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.RunStages(points, 0.07f, Pimpl::Stage::Divergence), 1);
  const auto b = Read<float>(p, p.buf_b);
  // Sums and products of zeros are exact, so no tolerance is needed; a negative zero also compares
  // equal to 0.
  EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), std::ptrdiff_t(b.size()));
  p.ReleaseRunBuffers();
}

}  // namespace
}  // namespace quarra
