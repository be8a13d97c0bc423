#pragma once
// The vertices a refine's hole filling made carry the hole colour; these two steps
// find them by that colour.
#include <array>
#include <cstdint>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// Every vertex whose colour (x 255) lies within squared distance 1 of the old colour
// takes the new one. A mesh without colours is left alone.
void RecolorHoleVertices(Mesh& mesh, const std::array<std::uint8_t, 3>& oldColour,
                         const std::array<std::uint8_t, 3>& newColour);

// Keeps the triangles whose three vertices differ from the hole colour by 1 or more in
// at least one channel, then removes the non-manifold vertices and edges and the
// folded edges this leaves. A mesh without colours is left alone.
void CutHolePatches(Mesh& mesh, const std::array<std::uint8_t, 3>& holeColour);

}  // namespace quarra
