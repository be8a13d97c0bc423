#pragma once
// Topology checks of a triangle mesh: whether every vertex is the centre of one
// consistently oriented fan, and how many handles (tunnels and bridges) the surface
// carries, from Euler's formula.
#include <cstdint>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// True for a mesh without vertices, and when the triangles around every used vertex
// form one edge-connected fan in which neighbours share their edge in opposite
// directions. Triangles with a repeated corner are not part of any fan.
bool IsManifoldMesh(const Mesh& mesh);

// C − (H + F + V − E + 1) / 2 in 32-bit arithmetic (truncating), with C the connected
// components, H the border loops but the one of largest extent, E the distinct edges.
// It is the total genus when every component has a border; a closed surface has no
// loop to leave out, so a closed genus-g component counts (g + 1) / 2 rounded down.
std::int32_t CountHandles(const Mesh& mesh);

}  // namespace quarra
