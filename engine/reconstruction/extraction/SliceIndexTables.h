#pragma once
// One number and one owner for every corner, edge and face that the nodes of one
// plane (or the vertical edges and side faces of one slab) of a depth share, so the
// extraction creates each iso-vertex once and references it from every cell.
#include <vector>

#include "engine/reconstruction/poisson/Octree.h"

namespace quarra::poisson {

// Plane z = p of depth d: the nodes of the depth with z offset p - 1 or p.
struct SliceIndexTable {
  int first = 0, count = 0;           // list positions [first, first + count)
  std::vector<int> corners, edges;    // 4 per node (square corner / edge numbering)
  std::vector<int> faces;             // 1 per node: its face on the plane
  int cornerCount = 0, edgeCount = 0, faceCount = 0;
  std::vector<char> cornerFlags, edgeFlags, faceFlags;  // ownership, by slot
};

// Slab s of depth d: the nodes with z offset s.
struct SlabIndexTable {
  int first = 0, count = 0;
  std::vector<int> edges;  // 4 vertical edges per node, at its square corners
  std::vector<int> faces;  // 4 side faces per node: 0 y-low, 1 x-high, 2 y-high, 3 x-low
  int edgeCount = 0, faceCount = 0;
  std::vector<char> edgeFlags, faceFlags;
};

// Planes outside 0..2^d leave the table untouched (true). False, with the error line,
// when a node of the range touches neither side of the plane.
bool BuildSliceIndexTable(const Octree& octree, SliceIndexTable& table, int depth, int plane, int threads);
// Slabs outside 0..2^d - 1 leave the table untouched.
void BuildSlabIndexTable(const Octree& octree, SlabIndexTable& table, int depth, int slab, int threads);

}  // namespace quarra::poisson
