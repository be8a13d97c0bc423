#pragma once
// A procedural tooth crown as a scan leaves it: a height field over an elliptical
// footprint (spacing 0.05, 14 × 11 units) with four cusps and a fissure, open along its jagged
// cervical border, and the same crown with holes punched into it (every triangle with
// a corner within a radius of a centre removed).
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra::testing {

struct CrownHole {
  float x, y, radius;
};

// The crown's surface height at (x, y).
float CrownHeight(float x, float y);

// The intact crown; `scale` multiplies every coordinate.
Mesh MakeCrown(float scale = 1.0f);
// The crown with the holes punched; unreferenced vertices are dropped.
Mesh PunchHoles(const Mesh& crown, const std::vector<CrownHole>& holes);
// Holes giving loops of about 12, 60, 190, 210 and 350 vertices, the 210 one across a
// cusp tip.
std::vector<CrownHole> StandardCrownHoles();

}  // namespace quarra::testing
