#pragma once
// Numbering of the corners, edges and faces of a cube and of a square, shared by every
// part of the CPU reconstruction. Children of a node use the corner numbering.
//   corner c = x + 2y + 4z (bits 0/1 per axis);
//   edge   e = 4 orientation + 2j + i, orientation 0/1/2 = along x/y/z, (i, j) the
//              positions on the two other axes in axis order;
//   face   f = 2 direction + offset (0/1 = x low/high, 2/3 = y, 4/5 = z).
// Squares: corner x + 2y; edges 0 (y = 0), 1 (x = 1), 2 (y = 1), 3 (x = 0).

namespace quarra::poisson {

constexpr int CubeCornerIndex(int x, int y, int z) { return x + 2 * y + 4 * z; }
constexpr void FactorCubeCorner(int corner, int& x, int& y, int& z) {
  x = corner & 1;
  y = (corner >> 1) & 1;
  z = (corner >> 2) & 1;
}
constexpr int AntipodalCubeCorner(int corner) { return 7 - corner; }

constexpr int CubeEdgeIndex(int orientation, int i, int j) { return 4 * orientation + 2 * j + i; }
constexpr void FactorCubeEdge(int edge, int& orientation, int& i, int& j) {
  orientation = edge >> 2;
  i = edge & 1;
  j = (edge >> 1) & 1;
}

constexpr int CubeFaceIndex(int direction, int offset) { return 2 * direction + offset; }
constexpr void FactorCubeFace(int face, int& direction, int& offset) {
  direction = face >> 1;
  offset = face & 1;
}

// The two faces that meet at an edge: the face of the first cross axis at i, then the
// face of the second cross axis at j.
constexpr void FacesOfCubeEdge(int edge, int& face1, int& face2) {
  int o = 0, i = 0, j = 0;
  FactorCubeEdge(edge, o, i, j);
  const int a1 = o == 0 ? 1 : 0;
  const int a2 = o == 2 ? 1 : 2;
  face1 = CubeFaceIndex(a1, i);
  face2 = CubeFaceIndex(a2, j);
}

// Bit of a corner (or child) on an axis.
constexpr int CornerBit(int corner, int axis) { return (corner >> axis) & 1; }

constexpr bool CornerOnFace(int corner, int face) { return CornerBit(corner, face >> 1) == (face & 1); }
// Child c lies on face f when its bit on the face's axis equals the face's side.
constexpr bool ChildOnFace(int child, int face) { return CornerOnFace(child, face); }

constexpr bool CornerOnEdge(int corner, int edge) {
  int o = 0, i = 0, j = 0;
  FactorCubeEdge(edge, o, i, j);
  const int a1 = o == 0 ? 1 : 0;
  const int a2 = o == 2 ? 1 : 2;
  return CornerBit(corner, a1) == i && CornerBit(corner, a2) == j;
}

// The two corners of an edge, low end first.
constexpr void EdgeCorners(int edge, int& c1, int& c2) {
  int o = 0, i = 0, j = 0;
  FactorCubeEdge(edge, o, i, j);
  int bits[3] = {0, 0, 0};
  bits[o == 0 ? 1 : 0] = i;
  bits[o == 2 ? 1 : 2] = j;
  c1 = CubeCornerIndex(bits[0], bits[1], bits[2]);
  bits[o] = 1;
  c2 = CubeCornerIndex(bits[0], bits[1], bits[2]);
}

constexpr int SquareCornerIndex(int x, int y) { return x + 2 * y; }
constexpr void FactorSquareCorner(int corner, int& x, int& y) {
  x = corner & 1;
  y = (corner >> 1) & 1;
}
constexpr int AntipodalSquareCorner(int corner) { return 3 - corner; }

constexpr int SquareEdgeIndex(int orientation, int i) {
  return orientation == 0 ? (i == 0 ? 0 : 2) : (i == 0 ? 3 : 1);
}
constexpr void FactorSquareEdge(int edge, int& orientation, int& i) {
  orientation = (edge == 1 || edge == 3) ? 1 : 0;
  i = (edge == 1 || edge == 2) ? 1 : 0;
}
constexpr void SquareEdgeCorners(int edge, int& c1, int& c2) {
  constexpr int kCorners[4][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}};
  c1 = kCorners[edge & 3][0];
  c2 = kCorners[edge & 3][1];
}

}  // namespace quarra::poisson
