#pragma once
// Small pieces for catalog tests.
#include "engine/core/mesh/Mesh.h"

namespace quarra::testing {

// One triangle in the plane z, for a refinement pack that holds a refined mesh.
Mesh OneTriangle(float z);

}  // namespace quarra::testing
