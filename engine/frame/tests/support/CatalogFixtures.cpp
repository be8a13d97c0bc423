/*
 * Builds a right triangle with unit legs at height z, counter-clockwise seen from above.
 */
#include "engine/frame/tests/support/CatalogFixtures.h"

#include "engine/core/mesh/tests/mesh_builders.h"

namespace quarra::testing {

Mesh OneTriangle(float z) {
  MeshBuilder b;
  const std::int32_t a = b.Add(0, 0, z), c = b.Add(1, 0, z), d = b.Add(0, 1, z);
  b.Triangle(a, c, d);
  return b.Build();
}

}  // namespace quarra::testing
