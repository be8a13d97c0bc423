#pragma once
// Marching squares and cube indices of the CPU iso-surface extraction. Square corners
// are x + 2y; a square index has bit 0 for corner 0, bit 1 for corner 1, bit 2 for
// corner 3 and bit 3 for corner 2 (counter-clockwise), set when the corner's value is
// below the iso-value. Square edges: 0 (y = 0), 1 (x = 1), 2 (y = 1), 3 (x = 0).
// A cube index takes bit map[c] = {0, 1, 3, 2, 4, 5, 7, 6}[c] for corner c = x + 2y + 4z:
// the lower plane's square index in bits 0-3, the upper plane's in bits 4-7.

namespace quarra::poisson {

int SquareIndex(const double values[4], double isoValue);
// Edges cut by the iso-line: bit e for edge e (those whose two corners differ).
int SquareEdgeMask(int index);
// The iso-segments as pairs of square edges; returns their number (0, 1 or 2).
int SquareSegments(int index, int segments[2][2]);
bool SquareEdgeHasRoot(int index, int edge);
bool SquareHasRoots(int index);
// Cube edges numbered as CubeEdgeIndex (CubeIndex.h).
bool CubeEdgeHasRoot(int cubeIndex, int edge);
bool CubeHasRoots(int cubeIndex);
// The bit of a cube corner in a cube index.
int CubeCornerBit(int corner);
// The square index of a cell face (0-5), its corners over the face's two in-plane axes
// in x, y, z order.
int FaceSquareIndex(int cubeIndex, int face);

}  // namespace quarra::poisson
