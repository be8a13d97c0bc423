#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/reconstruction/tables/MarchingCubesCases.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra::poisson::tables {
namespace {

using Ints = std::vector<std::int32_t>;

Ints Row(const Ints& t, int row, int width) {
  return Ints(t.begin() + row * width, t.begin() + (row + 1) * width);
}

TEST(ReconstructionTables, SizesAndSpotValues) {
  EXPECT_EQ(buf_LUTBSPValue().size(), 1000u);
  EXPECT_FLOAT_EQ(buf_LUTBSPValue()[0], 0.75f);
  EXPECT_FLOAT_EQ(buf_LUTBSPValue()[999], 1.125e-6f);
  EXPECT_FLOAT_EQ(buf_LUTBSPValue()[333], static_cast<float>(0.75 - 0.4995 * 0.4995));
  EXPECT_FLOAT_EQ(buf_LUTBSPValue()[334], static_cast<float>(0.5 * (1.5 - 0.501) * (1.5 - 0.501)));
  EXPECT_EQ(buf_LUTDownsampleParentNBRCoef(),
            (std::vector<float>{0.421875f, 0.140625f, 0.140625f, 0.046875f, 0.140625f, 0.046875f, 0.046875f, 0.015625f}));
  EXPECT_EQ(buf_LUTDownsampleParentNBRID().size(), 64u);
  EXPECT_EQ(Row(buf_LUTDownsampleParentNBRID(), 0, 8), (Ints{13, 12, 10, 9, 4, 3, 1, 0}));
  EXPECT_EQ(Row(buf_LUTDownsampleParentNBRID(), 1, 8), (Ints{13, 14, 10, 11, 4, 5, 1, 2}));
  EXPECT_EQ(Row(buf_LUTDownsampleParentNBRID(), 7, 8), (Ints{13, 14, 16, 17, 22, 23, 25, 26}));
  EXPECT_EQ(buf_LUTEdgeID2VertexID(), (Ints{0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7}));
  EXPECT_EQ(buf_LUTEdgeID2NeighborID(),
            (Ints{36, 37, 61, 62, 61, 62, 66, 67, 61, 62, 86, 87, 56, 57, 61, 62, 37, 38, 62, 63, 62, 63, 67, 68,
                  62, 63, 87, 88, 57, 58, 62, 63, 32, 37, 57, 62, 37, 42, 62, 67, 62, 67, 87, 92, 57, 62, 82, 87}));
  const Ints evenEdges{6, 2, 4, 0}, oddEdges{5, 1, 7, 3}, verticalEdges{10, 11, 9, 8};
  for (int e = 0; e < 12; ++e)
    EXPECT_EQ(Row(buf_LUTEdgeNeighborID2EdgeID(), e, 4), e >= 8 ? verticalEdges : (e % 2 ? oddEdges : evenEdges)) << e;
  EXPECT_EQ(buf_LUTVertexID2NeighborID(),
            (Ints{31, 32, 36, 37, 56, 57, 61, 62, 36, 37, 41, 42, 61, 62, 66, 67, 61, 62, 66, 67, 86, 87, 91, 92,
                  56, 57, 61, 62, 81, 82, 86, 87, 32, 33, 37, 38, 57, 58, 62, 63, 37, 38, 42, 43, 62, 63, 67, 68,
                  62, 63, 67, 68, 87, 88, 92, 93, 57, 58, 62, 63, 82, 83, 87, 88}));
  EXPECT_EQ(buf_LUTVertexNeighborID2VertexID(), (Ints{6, 2, 7, 3, 5, 1, 4, 0}));
  const std::vector<float> coords{-0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, -0.5f, -0.5f,
                                  -0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  0.5f, -0.5f, 0.5f};
  EXPECT_EQ(buf_LUTVertexID2Coord(), coords);
}

TEST(ReconstructionTables, RingIndexTables) {
  EXPECT_EQ(buf_LUTNBR1stRingIndex(), (Ints{31, 32, 33, 36, 37, 38, 41, 42, 43, 56, 57, 58, 61, 62, 63, 66, 67, 68,
                                            81, 82, 83, 86, 87, 88, 91, 92, 93}));
  Ints second;
  for (int i = 0; i <= 30; ++i) second.push_back(i);
  for (int i : {34, 35, 39, 40}) second.push_back(i);
  for (int i = 44; i <= 55; ++i) second.push_back(i);
  for (int i : {59, 60, 64, 65}) second.push_back(i);
  for (int i = 69; i <= 80; ++i) second.push_back(i);
  for (int i : {84, 85, 89, 90}) second.push_back(i);
  for (int i = 94; i <= 124; ++i) second.push_back(i);
  EXPECT_EQ(buf_lutNBR2ndRingIndex(), second);
  const Ints& coords = lutNBR1stRingCoords();
  ASSERT_EQ(coords.size(), 81u);
  EXPECT_EQ(Row(coords, 0, 3), (Ints{0, 0, 0}));
  EXPECT_EQ(Row(coords, 13, 3), (Ints{1, 1, 1}));
  EXPECT_EQ(Row(coords, 23, 3), (Ints{2, 1, 2}));
  const Ints& translate = buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR();
  ASSERT_EQ(translate.size(), 3375u);
  EXPECT_EQ(translate[0], 26);
  EXPECT_EQ(translate[27 * 62 + 13], 13);
  EXPECT_EQ(translate[27 * 124 + 0], -1);
  // From the 5x5x5 neighbour at offset (+1, 0, 0), the centre node sits at (-1, 0, 0).
  EXPECT_EQ(translate[27 * 87 + 13], 4);
  int valid = 0;
  for (int v : translate) valid += v >= 0;
  // Per axis 3 + 2 + 1 + 2 + 3 ... : sum over offsets u of (3 - |u|) for |u| <= 2 is 9.
  EXPECT_EQ(valid, 9 * 9 * 9);
}

TEST(ReconstructionTables, ParentAndChildOfTwoRingNeighbours) {
  const Ints& parent = lutParent();
  const Ints& child = lutChild();
  ASSERT_EQ(parent.size(), 1000u);
  ASSERT_EQ(child.size(), 1000u);
  EXPECT_EQ(Ints(parent.begin(), parent.begin() + 5), (Ints{0, 0, 1, 1, 2}));
  EXPECT_EQ(Ints(child.begin(), child.begin() + 5), (Ints{0, 1, 0, 1, 0}));
  EXPECT_EQ(Ints(parent.begin() + 875, parent.begin() + 880), (Ints{0, 1, 1, 2, 2}));
  EXPECT_EQ(Ints(child.begin() + 875, child.begin() + 880), (Ints{7, 6, 7, 6, 7}));
  // Every neighbour recomposes: parent offset * 2 + child bit = own bit + neighbour offset.
  for (int c = 0; c < 8; ++c)
    for (int p = 0; p < 125; ++p) {
      const int pp = parent[static_cast<std::size_t>(125 * c + p)], cc = child[static_cast<std::size_t>(125 * c + p)];
      const int po[3] = {pp / 9 - 1, (pp / 3) % 3 - 1, pp % 3 - 1};
      const int cb[3] = {(cc >> 2) & 1, (cc >> 1) & 1, cc & 1};
      const int own[3] = {(c >> 2) & 1, (c >> 1) & 1, c & 1};
      const int off[3] = {p / 25 - 2, (p / 5) % 5 - 2, p % 5 - 2};
      for (int a = 0; a < 3; ++a) ASSERT_EQ(2 * po[a] + cb[a], own[a] + off[a]);
    }
}

// Corner numbering of the tables: (-,-,-), (-,+,-), (+,+,-), (+,-,-), then high z.
constexpr int kSign[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};

TEST(MarchingCubesTable, KnownCasesAndEveryCaseCutsExactlyItsCrossedEdges) {
  const Ints& table = buf_LUTMCTriTable();
  ASSERT_EQ(table.size(), 4096u);
  auto triangles = [&](int m) {
    std::multiset<std::vector<int>> out;  // each triangle rotated to start at its smallest edge
    for (int k = 0; k + 2 < 16 && table[static_cast<std::size_t>(16 * m + k)] >= 0; k += 3) {
      std::vector<int> t(table.begin() + 16 * m + k, table.begin() + 16 * m + k + 3);
      std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
      out.insert(t);
    }
    return out;
  };
  using Set = std::multiset<std::vector<int>>;
  EXPECT_EQ(Row(table, 0, 16), Ints(16, -1));
  EXPECT_EQ(Row(table, 255, 16), Ints(16, -1));
  auto head = [&](int m) { return Ints(table.begin() + 16 * m, table.begin() + 16 * m + 4); };
  EXPECT_EQ(head(1), (Ints{0, 8, 3, -1}));
  EXPECT_EQ(head(2), (Ints{0, 1, 9, -1}));
  EXPECT_EQ(triangles(3), (Set{{1, 8, 3}, {1, 9, 8}}));
  EXPECT_EQ(head(254), (Ints{0, 3, 8, -1}));
  // Two diagonal corners below on a face are cut off one by one.
  EXPECT_EQ(triangles(5), (Set{{0, 8, 3}, {1, 2, 10}}));

  const Ints& edges = buf_LUTEdgeID2VertexID();
  for (int m = 0; m < 256; ++m) {
    auto below = [m](int c) { return ((m >> c) & 1) != 0; };
    std::set<int> crossed, used;
    for (int e = 0; e < 12; ++e)
      if (below(edges[static_cast<std::size_t>(2 * e)]) != below(edges[static_cast<std::size_t>(2 * e + 1)])) crossed.insert(e);
    int k = 0;
    for (; k < 16 && table[static_cast<std::size_t>(16 * m + k)] >= 0; ++k) used.insert(table[static_cast<std::size_t>(16 * m + k)]);
    EXPECT_EQ(k % 3, 0) << m;
    for (; k < 16; ++k) EXPECT_EQ(table[static_cast<std::size_t>(16 * m + k)], -1) << m;
    EXPECT_EQ(used, crossed) << m;
    // The triangles face away from the corners below: no triangle's normal points
    // against the directions of its three edges from the corner below to the one above,
    // and inside the cell each triangle side is shared with one other triangle, walked
    // the other way (a consistently oriented patch whose border lies on the faces).
    double total = 0;
    std::multiset<std::pair<int, int>> sides;
    for (int t = 0; t + 2 < 16 && table[static_cast<std::size_t>(16 * m + t)] >= 0; t += 3) {
      double p[3][3], away[3] = {0, 0, 0};
      int tri[3];
      for (int v = 0; v < 3; ++v) {
        const int e = table[static_cast<std::size_t>(16 * m + t + v)];
        tri[v] = e;
        const int a = edges[static_cast<std::size_t>(2 * e)], b = edges[static_cast<std::size_t>(2 * e + 1)];
        const int lo = below(a) ? a : b, hi = below(a) ? b : a;
        for (int x = 0; x < 3; ++x) {
          p[v][x] = (kSign[a][x] + kSign[b][x]) / 2.0;
          away[x] += kSign[hi][x] - kSign[lo][x];
        }
      }
      for (int v = 0; v < 3; ++v) sides.insert({tri[v], tri[(v + 1) % 3]});
      const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double facing = n[0] * away[0] + n[1] * away[1] + n[2] * away[2];
      EXPECT_GE(facing, 0) << "case " << m << " triangle " << t / 3;
      EXPECT_GT(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0) << "case " << m << " triangle " << t / 3;
      total += facing;
    }
    if (!crossed.empty()) {
      EXPECT_GT(total, 0) << m;
    }
    for (const auto& [a, b] : sides) {
      EXPECT_EQ(sides.count({a, b}), 1u) << m;
      if (sides.count({b, a}) == 0) {
        // A border side: both edges lie on one face of the cell.
        int common = 0;
        for (int x = 0; x < 3; ++x) {
          const double ma = (kSign[edges[static_cast<std::size_t>(2 * a)]][x] + kSign[edges[static_cast<std::size_t>(2 * a + 1)]][x]) / 2.0;
          const double mb = (kSign[edges[static_cast<std::size_t>(2 * b)]][x] + kSign[edges[static_cast<std::size_t>(2 * b + 1)]][x]) / 2.0;
          common += ma == mb && ma != 0.5;
        }
        EXPECT_GE(common, 1) << "case " << m << " side " << a << "-" << b;
      }
    }
  }
}

// The border of a case's patch lies on the cell's faces; the neighbouring cell must cut
// the same segments on the face they share, whatever its far corners are.
TEST(MarchingCubesTable, NeighbouringCellsAgreeOnSharedFaces) {
  const Ints& table = buf_LUTMCTriTable();
  const Ints& edges = buf_LUTEdgeID2VertexID();
  // Face segments of case m on face (axis, side), as sets of the two edges' midpoints
  // in face coordinates.
  auto faceSegments = [&](int m, int axis, int side) {
    auto mid = [&](int e, int x) {
      return (kSign[edges[static_cast<std::size_t>(2 * e)]][x] + kSign[edges[static_cast<std::size_t>(2 * e + 1)]][x]) / 2.0;
    };
    std::multiset<std::pair<int, int>> sides;
    for (int t = 0; t + 2 < 16 && table[static_cast<std::size_t>(16 * m + t)] >= 0; t += 3)
      for (int v = 0; v < 3; ++v)
        sides.insert({table[static_cast<std::size_t>(16 * m + t + v)], table[static_cast<std::size_t>(16 * m + t + (v + 1) % 3)]});
    // Border sides only: a side walked both ways is inside the cell's patch.
    std::multiset<std::set<std::pair<double, double>>> out;
    for (const auto& [e1, e2] : sides) {
      if (sides.count({e2, e1}) || mid(e1, axis) != side || mid(e2, axis) != side) continue;
      const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      std::set<std::pair<double, double>> segment;
      segment.insert(std::pair(mid(e1, a1), mid(e1, a2)));
      segment.insert(std::pair(mid(e2, a1), mid(e2, a2)));
      out.insert(segment);
    }
    return out;
  };
  for (int m = 0; m < 256; ++m)
    for (int axis = 0; axis < 3; ++axis) {
      // The neighbour across the high face sees this face as its low face: its corners
      // on that face carry the same below bits.
      int n = 0;
      for (int c = 0; c < 8; ++c) {
        if (kSign[c][axis] != 1 || !((m >> c) & 1)) continue;
        for (int d = 0; d < 8; ++d) {
          bool match = kSign[d][axis] == 0;
          for (int x = 0; x < 3; ++x)
            if (x != axis) match = match && kSign[d][x] == kSign[c][x];
          if (match) n |= 1 << d;
        }
      }
      for (int extra = 0; extra < 16; ++extra) {  // the neighbour's far corners vary
        int full = n, bit = 0;
        for (int d = 0; d < 8; ++d)
          if (kSign[d][axis] == 1) full |= ((extra >> bit++) & 1) << d;
        ASSERT_EQ(faceSegments(m, axis, 1), faceSegments(full, axis, 0)) << m << " " << full << " axis " << axis;
      }
    }
}

}  // namespace
}  // namespace quarra::poisson::tables
