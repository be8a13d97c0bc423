#include "engine/registration/fusion/MarchingCubesTables.h"

#include <array>
#include <stdexcept>

namespace quarra::mc {
namespace {

// The tables are derived from the corner and edge numbering when the library is
// compiled. Every face is cut the same way whichever cell looks at it: on a face whose
// crossed edges are ambiguous (two diagonal corners below), each corner below gets a
// segment of its own. Neighbouring cells therefore always agree on the cut of the face
// they share, and the surface has no cracks.
struct Tables {
  std::array<std::uint16_t, 256> edgeMask{};
  std::array<std::array<std::int8_t, 16>, 256> triangles{};
};

struct Vec {
  int x, y, z;
};
constexpr Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr int Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Positions doubled so that edge midpoints are whole numbers.
constexpr Vec Corner2(int c) {
  return {2 * kCornerOffset[c][0], 2 * kCornerOffset[c][1], 2 * kCornerOffset[c][2]};
}
constexpr Vec Mid2(int e) {
  const Vec a = Corner2(kEdgeCorners[e][0]);
  const Vec b = Corner2(kEdgeCorners[e][1]);
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}
constexpr bool EdgeHas(int e, int c) { return kEdgeCorners[e][0] == c || kEdgeCorners[e][1] == c; }

// Bit 2 * axis + side for each of the two cell faces an edge lies in.
constexpr int FaceBits(int e) {
  int bits = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const int a = kCornerOffset[kEdgeCorners[e][0]][axis];
    if (a == kCornerOffset[kEdgeCorners[e][1]][axis]) bits |= 1 << (2 * axis + a);
  }
  return bits;
}
constexpr bool ShareFace(int e1, int e2) { return (FaceBits(e1) & FaceBits(e2)) != 0; }

// Cuts one boundary loop of crossed edges into triangles, keeping the loop's order in
// each. No triangle side may run across a cell face between two loop vertices that
// are not neighbours on the loop: such a side lies in the face, where the neighbouring
// cell may draw the same side (or the same flat triangle, reversed), and the surface
// would get edges of four triangles. The fan from the first vertex is kept wherever
// it fits.
constexpr bool Triangulate(const int* loop, int n, std::array<std::int8_t, 16>& row, int& out) {
  auto allowed = [&](int a, int b) {
    return b - a == 1 || (a == 0 && b == n - 1) || !ShareFace(loop[a], loop[b]);
  };
  bool fan = true;
  for (int j = 2; j + 1 < n; ++j) fan = fan && allowed(0, j);
  if (fan) {
    for (int j = 1; j + 1 < n; ++j) {
      if (out + 3 > 15) return false;
      row[out++] = static_cast<std::int8_t>(loop[0]);
      row[out++] = static_cast<std::int8_t>(loop[j]);
      row[out++] = static_cast<std::int8_t>(loop[j + 1]);
    }
    return true;
  }
  // apex[i][k]: the loop vertex between i and k of a cut of the chain i..k, or -1.
  int apex[12][12] = {};
  bool ok[12][12] = {};
  for (int i = 0; i + 1 < n; ++i) ok[i][i + 1] = true;
  for (int length = 2; length < n; ++length) {
    for (int i = 0; i + length < n; ++i) {
      const int k = i + length;
      apex[i][k] = -1;
      for (int j = k - 1; j > i; --j) {
        if (ok[i][j] && ok[j][k] && allowed(i, j) && allowed(j, k)) {
          apex[i][k] = j;
          ok[i][k] = true;
          break;
        }
      }
    }
  }
  if (!ok[0][n - 1]) return false;
  int stack[24][2] = {}, top = 0;
  stack[top][0] = 0;
  stack[top][1] = n - 1;
  ++top;
  while (top > 0) {
    --top;
    const int i = stack[top][0], k = stack[top][1];
    if (k - i < 2) continue;
    const int j = apex[i][k];
    if (out + 3 > 15) return false;
    row[out++] = static_cast<std::int8_t>(loop[i]);
    row[out++] = static_cast<std::int8_t>(loop[j]);
    row[out++] = static_cast<std::int8_t>(loop[k]);
    stack[top][0] = i;
    stack[top][1] = j;
    ++top;
    stack[top][0] = j;
    stack[top][1] = k;
    ++top;
  }
  return true;
}

constexpr Tables Build() {
  Tables t;
  for (int m = 0; m < 256; ++m) {
    auto below = [m](int c) { return ((m >> c) & 1) != 0; };
    std::uint16_t mask = 0;
    for (int e = 0; e < 12; ++e)
      if (below(kEdgeCorners[e][0]) != below(kEdgeCorners[e][1])) mask = static_cast<std::uint16_t>(mask | (1 << e));
    t.edgeMask[m] = mask;

    // next[e]: the crossed edge that follows e on the surface's boundary loop.
    std::array<int, 12> next{};
    next.fill(-1);
    for (int axis = 0; axis < 3; ++axis) {
      for (int side = 0; side < 2; ++side) {
        int corners[4] = {}, nc = 0, crossed[4] = {}, nx = 0, edges[4] = {}, ne = 0;
        for (int c = 0; c < 8; ++c)
          if (kCornerOffset[c][axis] == side) corners[nc++] = c;
        for (int e = 0; e < 12; ++e) {
          bool inFace = false;
          for (int k = 0; k < 4; ++k) inFace |= kEdgeCorners[e][0] == corners[k];
          bool both = false;
          for (int k = 0; k < 4; ++k) both |= kEdgeCorners[e][1] == corners[k];
          if (!(inFace && both)) continue;
          edges[ne++] = e;
          if ((mask >> e) & 1) crossed[nx++] = e;
        }
        Vec normal{0, 0, 0};
        (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = side ? 1 : -1;
        int segments[2][2] = {}, ns = 0;
        if (nx == 2) {
          segments[0][0] = crossed[0];
          segments[0][1] = crossed[1];
          ns = 1;
        } else if (nx == 4) {
          for (int k = 0; k < 4; ++k) {
            if (!below(corners[k])) continue;
            int n = 0;
            for (int j = 0; j < 4; ++j)
              if (EdgeHas(edges[j], corners[k])) segments[ns][n++] = edges[j];
            ++ns;
          }
        }
        for (int s = 0; s < ns; ++s) {
          int e1 = segments[s][0], e2 = segments[s][1];
          // Reference corner: the one the segment cuts off, or any corner of the face
          // when it runs between opposite edges.
          int ref = corners[0];
          for (int k = 0; k < 4; ++k)
            if (EdgeHas(e1, corners[k]) && EdgeHas(e2, corners[k])) ref = corners[k];
          const Vec p1 = Mid2(e1);
          const bool onRight = Dot(Cross(Sub(Mid2(e2), p1), Sub(Corner2(ref), p1)), normal) < 0;
          // Seen from outside the cell, corners below lie to the right of the segment.
          if (onRight != below(ref)) {
            const int swap = e1;
            e1 = e2;
            e2 = swap;
          }
          if (next[e1] != -1) throw std::logic_error("two segments leave one edge");
          next[e1] = e2;
        }
      }
    }

    auto& row = t.triangles[m];
    row.fill(-1);
    int out = 0;
    std::array<bool, 12> seen{};
    for (int e = 0; e < 12; ++e) {
      if (next[e] == -1 || seen[e]) continue;
      int loop[12] = {}, n = 0;
      for (int x = e; !seen[x]; x = next[x]) {
        if (x == -1) throw std::logic_error("open loop");
        seen[x] = true;
        loop[n++] = x;
      }
      if (!Triangulate(loop, n, row, out)) throw std::logic_error("a loop cannot be cut into triangles off the faces");
    }
  }
  return t;
}

constexpr Tables kTables = Build();
static_assert(kTables.edgeMask[1] == 0x109 && kTables.edgeMask[2] == 0x203 && kTables.edgeMask[3] == 0x30A);

}  // namespace

std::uint16_t CaseEdgeMask(int caseIndex) { return kTables.edgeMask[caseIndex & 255]; }
const std::int8_t* CaseTriangles(int caseIndex) { return kTables.triangles[caseIndex & 255].data(); }

}  // namespace quarra::mc
