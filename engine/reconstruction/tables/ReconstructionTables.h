#pragma once
// Constant tables of the GPU reconstruction, built once when the library is loaded
// and read-only afterwards (no lock needed). Each is generated from its rule.
// Conventions: a 3x3x3 box position of offsets -1..1 is 9(dx+1) + 3(dy+1) + (dz+1)
// (13 the centre), a 5x5x5 one 25(dx+2) + 5(dy+2) + (dz+2) (62 the centre); a child
// slot is 4bx + 2by + bz; cube corners 0-3 circle the low-z face from (-,-,-) first
// towards high y: (-,-,-), (-,+,-), (+,+,-), (+,-,-), corners 4-7 the same at high z.
#include <cstdint>
#include <vector>

namespace quarra::poisson::tables {

// B(0.0015 i), i < 1000, for the centred quadratic B-spline (0.75 at 0).
const std::vector<float>& buf_LUTBSPValue();
// Per child slot, the weight of the parent-level function: 27, 9, 9, 3, 9, 3, 3, 1 / 64.
const std::vector<float>& buf_LUTDownsampleParentNBRCoef();
// 8 x 8: row c, the 3x3x3 positions of the parent-level nodes whose functions overlap
// a child of slot c, the node itself first.
const std::vector<std::int32_t>& buf_LUTDownsampleParentNBRID();
// 12 x 4: the 5x5x5 positions (ascending) of the four nodes sharing each cube edge.
const std::vector<std::int32_t>& buf_LUTEdgeID2NeighborID();
// 12 x 2: cube edges as corner pairs.
const std::vector<std::int32_t>& buf_LUTEdgeID2VertexID();
// 12 x 4: the shared edge's number in each of those four nodes.
const std::vector<std::int32_t>& buf_LUTEdgeNeighborID2EdgeID();
// 256 x 16: marching-cubes triangles as edge triples (bit i of a case: corner i below
// the iso-value), up to five per case, the rest -1.
const std::vector<std::int32_t>& buf_LUTMCTriTable();
// 27 x 3: a 3x3x3 position's offsets plus one.
const std::vector<std::int32_t>& lutNBR1stRingCoords();
// 27: the 5x5x5 position of each 3x3x3 position.
const std::vector<std::int32_t>& buf_LUTNBR1stRingIndex();
// 98: the 5x5x5 positions outside the inner 3x3x3 block, ascending.
const std::vector<std::int32_t>& buf_lutNBR2ndRingIndex();
// 125 x 27: the 3x3x3 position, seen from the 5x5x5 neighbour a, of the 3x3x3 position
// b, or -1 when it is not one of that neighbour's 27.
const std::vector<std::int32_t>& buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR();
// 8 x 3: corner offsets, -0.5 low and +0.5 high.
const std::vector<float>& buf_LUTVertexID2Coord();
// 8 x 8: the 5x5x5 positions (ascending) of the 8 nodes sharing each corner.
const std::vector<std::int32_t>& buf_LUTVertexID2NeighborID();
// 8: the corner at which child c touches its parent's centre.
const std::vector<std::int32_t>& buf_LUTVertexNeighborID2VertexID();
// 8 x 125: for a node in child slot c, the child slot of its 5x5x5 neighbour p.
const std::vector<std::int32_t>& lutChild();
// 8 x 125: the 3x3x3 position, in the parent's neighbourhood, of that neighbour's parent.
const std::vector<std::int32_t>& lutParent();

}  // namespace quarra::poisson::tables
