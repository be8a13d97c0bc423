/*
 * Turns the below/above state of square and cube corners into bit indices, and those into cut
 * edges and iso-segments. SquareIndex or FaceSquareIndex yields the square index from which
 * SquareSegments looks up pairs of cut edges, while the cube queries read the same corner bits
 * from a cube index. The functions keep no state, so they can be called in any order.
 */
#include "engine/reconstruction/extraction/MarchingSquares.h"

#include "engine/reconstruction/poisson/CubeIndex.h"

namespace quarra::poisson {
namespace {

// Square corner -> its bit in a square index.
constexpr int kSquareBit[4] = {0, 1, 3, 2};
constexpr int kCubeBit[8] = {0, 1, 3, 2, 4, 5, 7, 6};

// Segments per index; the pairs keep their order (the direction of the iso-line).
constexpr int kSegments[16][2][2] = {
    {{-1, -1}, {-1, -1}}, {{3, 0}, {-1, -1}}, {{0, 1}, {-1, -1}}, {{3, 1}, {-1, -1}},
    {{1, 2}, {-1, -1}},   {{3, 2}, {1, 0}},   {{0, 2}, {-1, -1}}, {{3, 2}, {-1, -1}},
    {{2, 3}, {-1, -1}},   {{2, 0}, {-1, -1}}, {{2, 3}, {0, 1}},   {{2, 1}, {-1, -1}},
    {{1, 3}, {-1, -1}},   {{1, 0}, {-1, -1}}, {{0, 3}, {-1, -1}}, {{-1, -1}, {-1, -1}}};

bool CornerBelow(int index, int squareCorner) { return ((index >> kSquareBit[squareCorner]) & 1) != 0; }

}  // namespace

// The comparison is strict: a value equal to the iso-value is not below. Values {-1, -1, 1, 1} at
// iso-value 0 give index 3, edge mask 10 and one segment from edge 3 to edge 1.
int SquareIndex(const double values[4], double isoValue) {
  int index = 0;
  for (int c = 0; c < 4; ++c)
    if (values[c] < isoValue) index |= 1 << kSquareBit[c];
  return index;
}

int SquareEdgeMask(int index) {
  // Derived from the corners: an edge is cut when its two corners lie on different sides.
  int mask = 0;
  for (int e = 0; e < 4; ++e)
    if (SquareEdgeHasRoot(index, e)) mask |= 1 << e;
  return mask;
}

bool SquareEdgeHasRoot(int index, int edge) {
  int c1 = 0, c2 = 0;
  SquareEdgeCorners(edge, c1, c2);
  return CornerBelow(index & 15, c1) != CornerBelow(index & 15, c2);
}

// With diagonal corners below (5 and 10), both table rows cut off corners 1 and 2 and keep 0 and 3
// connected. Pairs beyond the returned count stay unwritten.
int SquareSegments(int index, int segments[2][2]) {
  index &= 15;
  if (SquareEdgeMask(index) == 0) return 0;
  int count = 0;
  for (int s = 0; s < 2; ++s) {
    if (kSegments[index][s][0] < 0) break;
    segments[s][0] = kSegments[index][s][0];
    segments[s][1] = kSegments[index][s][1];
    ++count;
  }
  return count;
}

bool SquareHasRoots(int index) { return (index & 15) != 0 && (index & 15) != 15; }

int CubeCornerBit(int corner) { return kCubeBit[corner & 7]; }

bool CubeEdgeHasRoot(int cubeIndex, int edge) {
  int c1 = 0, c2 = 0;
  EdgeCorners(edge, c1, c2);
  return (((cubeIndex >> CubeCornerBit(c1)) ^ (cubeIndex >> CubeCornerBit(c2))) & 1) != 0;
}

bool CubeHasRoots(int cubeIndex) { return (cubeIndex & 255) != 0 && (cubeIndex & 255) != 255; }

int FaceSquareIndex(int cubeIndex, int face) {
  int axis = 0, side = 0;
  FactorCubeFace(face, axis, side);
  // The in-plane axes depend on the face's axis, not its side, so the two cells sharing a face
  // number its corners alike and derive the same square index from the same values.
  const int u = axis == 0 ? 1 : 0;
  const int v = axis == 2 ? 1 : 2;
  int index = 0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int bits[3] = {0, 0, 0};
      bits[axis] = side;
      bits[u] = i;
      bits[v] = j;
      const int corner = CubeCornerIndex(bits[0], bits[1], bits[2]);
      if ((cubeIndex >> CubeCornerBit(corner)) & 1) index |= 1 << kSquareBit[SquareCornerIndex(i, j)];
    }
  return index;
}

}  // namespace quarra::poisson
