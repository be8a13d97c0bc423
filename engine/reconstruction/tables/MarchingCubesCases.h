#pragma once
// The marching-cubes cases in the cube numbering of ReconstructionTables.h: bit i of a
// case means corner i lies below the iso-value. Each case lists up to five triangles
// as edge triples (the rest -1), each facing away from the corners below. On a face
// with two diagonal corners below, each of them is cut off by a segment of its own, so
// neighbouring cells always agree on the face they share.
#include <array>
#include <cstdint>

namespace quarra::poisson::tables {

std::array<std::int32_t, 16> MarchingCubesCase(int caseIndex);

}  // namespace quarra::poisson::tables
