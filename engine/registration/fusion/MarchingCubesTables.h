#pragma once
// Corner, edge and case tables of the marching-cubes worker. Corners are numbered
// around the bottom face from (0, 1, 0), then the same four one layer up; every edge
// runs from its first corner to its second along the positive direction of its axis.
#include <cstdint>

namespace quarra::mc {

// Offset (dx, dy, dz) of each corner within its cell.
inline constexpr int kCornerOffset[8][3] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0},
                                            {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
// Where each corner sits in a cell record, whose corners are ordered dx + 2 dy + 4 dz.
inline constexpr int kCornerToCell[8] = {2, 3, 1, 0, 6, 7, 5, 4};
inline constexpr int kEdgeCorners[12][2] = {{0, 1}, {2, 1}, {3, 2}, {3, 0}, {4, 5}, {6, 5},
                                            {7, 6}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Axis of an edge (x 0, y 1, z 2); its lower end is its first corner.
constexpr int EdgeAxis(int edge) {
  const int* a = kCornerOffset[kEdgeCorners[edge][0]];
  const int* b = kCornerOffset[kEdgeCorners[edge][1]];
  return a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
}
constexpr const int* EdgeLowerEnd(int edge) { return kCornerOffset[kEdgeCorners[edge][0]]; }

// Bit i of a case index: corner i lies below the iso value.
// Edges crossed by the surface in that case (bit e for edge e).
std::uint16_t CaseEdgeMask(int caseIndex);
// Up to five triangles as edge triples, ended by -1. Each triangle's normal (right-hand
// order of its edges' midpoints) points away from the corners below the iso value.
const std::int8_t* CaseTriangles(int caseIndex);

}  // namespace quarra::mc
