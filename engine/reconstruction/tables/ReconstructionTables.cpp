#include "engine/reconstruction/tables/ReconstructionTables.h"

#include <array>
#include <cstdlib>

#include "engine/reconstruction/tables/MarchingCubesCases.h"

namespace quarra::poisson::tables {
namespace {

using Ints = std::vector<std::int32_t>;

constexpr int Box3(int dx, int dy, int dz) { return 9 * (dx + 1) + 3 * (dy + 1) + (dz + 1); }
// Corner signs (0 low, 1 high) in the numbering of the header.
constexpr int kCornerSign[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                   {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

int CornerWithSigns(int sx, int sy, int sz) {
  for (int c = 0; c < 8; ++c)
    if (kCornerSign[c][0] == sx && kCornerSign[c][1] == sy && kCornerSign[c][2] == sz) return c;
  return -1;
}
// Twice an edge's midpoint relative to the cell's centre (in half widths, -1, 0, +1).
std::array<int, 3> EdgeMid(int e) {
  std::array<int, 3> m{};
  for (int a = 0; a < 3; ++a)
    m[a] = kCornerSign[kEdgeCorners[e][0]][a] + kCornerSign[kEdgeCorners[e][1]][a] - 1;
  return m;
}

// The cells of the 5x5x5 box sharing a corner or edge, and the shared item's number in
// each: a cell at box offset u shares the item whose midpoint m (in half widths from the
// centre cell's centre) lies on it; its own item has the midpoint m - 2u.
struct Shared {
  Ints edgeCells, edgeNumbers, cornerCells;
};
Shared BuildShared() {
  Shared s;
  for (int e = 0; e < 12; ++e) {
    const auto m = EdgeMid(e);
    for (int p = 0; p < 125; ++p) {
      const int u[3] = {p / 25 - 2, (p / 5) % 5 - 2, p % 5 - 2};
      std::array<int, 3> local{};
      bool ok = true;
      for (int a = 0; a < 3; ++a) {
        local[a] = m[a] - 2 * u[a];
        ok = ok && std::abs(local[a]) <= 1;
      }
      if (!ok) continue;
      for (int f = 0; f < 12; ++f)
        if (EdgeMid(f) == local) {
          s.edgeCells.push_back(p);
          s.edgeNumbers.push_back(f);
        }
    }
  }
  for (int c = 0; c < 8; ++c) {
    // Cells with x in {1, 2} for a low corner, {2, 3} for a high one, likewise y, z.
    for (int p = 0; p < 125; ++p) {
      const int digit[3] = {p / 25, (p / 5) % 5, p % 5};
      bool ok = true;
      for (int a = 0; a < 3; ++a) ok = ok && (digit[a] == 1 + kCornerSign[c][a] || digit[a] == 2 + kCornerSign[c][a]);
      if (ok) s.cornerCells.push_back(p);
    }
  }
  return s;
}
const Shared& SharedItems() {
  static const Shared s = BuildShared();
  return s;
}

}  // namespace

const std::vector<float>& buf_LUTBSPValue() {
  static const std::vector<float> t = [] {
    std::vector<float> v(1000);
    for (int i = 0; i < 1000; ++i) {
      const double x = 0.0015 * i;
      v[static_cast<std::size_t>(i)] = static_cast<float>(x < 0.5 ? 0.75 - x * x : 0.5 * (1.5 - x) * (1.5 - x));
    }
    return v;
  }();
  return t;
}

const std::vector<float>& buf_LUTDownsampleParentNBRCoef() {
  static const std::vector<float> t = [] {
    std::vector<float> v(8);
    for (int c = 0; c < 8; ++c) {
      double w = 1;
      for (int b = 0; b < 3; ++b) w *= ((c >> b) & 1) ? 0.25 : 0.75;
      v[static_cast<std::size_t>(c)] = static_cast<float>(w);
    }
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTDownsampleParentNBRID() {
  static const Ints t = [] {
    Ints v(64);
    for (int c = 0; c < 8; ++c)
      for (int j = 0; j < 8; ++j) {
        int pos = 13, power = 1;
        for (int b = 0; b < 3; ++b, power *= 3)
          if ((j >> b) & 1) pos += (((c >> b) & 1) ? 1 : -1) * power;
        v[static_cast<std::size_t>(8 * c + j)] = pos;
      }
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTEdgeID2NeighborID() { return SharedItems().edgeCells; }
const std::vector<std::int32_t>& buf_LUTEdgeNeighborID2EdgeID() { return SharedItems().edgeNumbers; }
const std::vector<std::int32_t>& buf_LUTVertexID2NeighborID() { return SharedItems().cornerCells; }

const std::vector<std::int32_t>& buf_LUTEdgeID2VertexID() {
  static const Ints t = [] {
    Ints v;
    for (const auto& e : kEdgeCorners) v.insert(v.end(), {e[0], e[1]});
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTMCTriTable() {
  static const Ints t = [] {
    Ints v(256 * 16, -1);
    for (int m = 0; m < 256; ++m) {
      const auto row = MarchingCubesCase(m);
      for (int k = 0; k < 16; ++k) v[static_cast<std::size_t>(16 * m + k)] = row[static_cast<std::size_t>(k)];
    }
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& lutNBR1stRingCoords() {
  static const Ints t = [] {
    Ints v;
    for (int i = 0; i < 27; ++i) v.insert(v.end(), {i / 9, (i / 3) % 3, i % 3});
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTNBR1stRingIndex() {
  static const Ints t = [] {
    Ints v;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c) v.push_back(25 * (a + 1) + 5 * (b + 1) + (c + 1));
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_lutNBR2ndRingIndex() {
  static const Ints t = [] {
    Ints v;
    for (int p = 0; p < 125; ++p) {
      const int x = p / 25, y = (p / 5) % 5, z = p % 5;
      const bool inner = x >= 1 && x <= 3 && y >= 1 && y <= 3 && z >= 1 && z <= 3;
      if (!inner) v.push_back(p);
    }
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR() {
  static const Ints t = [] {
    Ints v(125 * 27, -1);
    for (int a = 0; a < 125; ++a)
      for (int b = 0; b < 27; ++b) {
        const int d[3] = {b / 9 - 1 - (a / 25 - 2), (b / 3) % 3 - 1 - ((a / 5) % 5 - 2), b % 3 - 1 - (a % 5 - 2)};
        if (std::abs(d[0]) <= 1 && std::abs(d[1]) <= 1 && std::abs(d[2]) <= 1)
          v[static_cast<std::size_t>(27 * a + b)] = Box3(d[0], d[1], d[2]);
      }
    return v;
  }();
  return t;
}

const std::vector<float>& buf_LUTVertexID2Coord() {
  static const std::vector<float> t = [] {
    std::vector<float> v;
    for (const auto& s : kCornerSign)
      for (int a = 0; a < 3; ++a) v.push_back(s[a] ? 0.5f : -0.5f);
    return v;
  }();
  return t;
}

const std::vector<std::int32_t>& buf_LUTVertexNeighborID2VertexID() {
  static const Ints t = [] {
    Ints v;
    // Child slot c = 4bx + 2by + bz touches the parent's centre at the corner on the
    // side opposite its octant.
    for (int c = 0; c < 8; ++c) v.push_back(CornerWithSigns(((c >> 2) & 1) ? 0 : 1, ((c >> 1) & 1) ? 0 : 1, (c & 1) ? 0 : 1));
    return v;
  }();
  return t;
}

namespace {
// For a node in child slot c, each 5x5x5 neighbour p: per axis u = bit + digit - 2 on
// the parent's child grid gives the neighbour's parent-level offset floor(u / 2) and its
// child bit u mod 2.
struct TwoRing {
  Ints parent, child;
};
TwoRing BuildTwoRing() {
  TwoRing t{Ints(1000), Ints(1000)};
  for (int c = 0; c < 8; ++c)
    for (int p = 0; p < 125; ++p) {
      const int bit[3] = {(c >> 2) & 1, (c >> 1) & 1, c & 1};
      const int digit[3] = {p / 25, (p / 5) % 5, p % 5};
      int f[3], slot = 0;
      for (int a = 0; a < 3; ++a) {
        const int u = bit[a] + digit[a] - 2;
        f[a] = u >= 0 ? u / 2 : -((1 - u) / 2);
        slot = 2 * slot + (u - 2 * f[a]);
      }
      t.parent[static_cast<std::size_t>(125 * c + p)] = Box3(f[0], f[1], f[2]);
      t.child[static_cast<std::size_t>(125 * c + p)] = slot;
    }
  return t;
}
const TwoRing& TwoRingTables() {
  static const TwoRing t = BuildTwoRing();
  return t;
}
}  // namespace

const std::vector<std::int32_t>& lutChild() { return TwoRingTables().child; }
const std::vector<std::int32_t>& lutParent() { return TwoRingTables().parent; }

namespace {
// Builds every table while the library loads, so no reader pays for it later.
const bool kBuiltAtLoad = [] {
  buf_LUTBSPValue();
  buf_LUTDownsampleParentNBRCoef();
  buf_LUTDownsampleParentNBRID();
  buf_LUTEdgeID2NeighborID();
  buf_LUTEdgeID2VertexID();
  buf_LUTMCTriTable();
  lutNBR1stRingCoords();
  buf_LUTNBR1stRingIndex();
  buf_lutNBR2ndRingIndex();
  buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR();
  buf_LUTVertexID2Coord();
  buf_LUTVertexNeighborID2VertexID();
  lutChild();
  lutParent();
  return true;
}();
}  // namespace

}  // namespace quarra::poisson::tables
