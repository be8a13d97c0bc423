#include "engine/frame/tests/support/CatalogFixtures.h"

namespace quarra::testing {

Mesh OneTriangle(float z) {
  Mesh m;
  const float v[9] = {0, 0, z, 1, 0, z, 0, 1, z};
  const std::int32_t f[3] = {0, 1, 2};
  m.SetVertices(3, v);
  m.SetFaces(1, f);
  return m;
}

}  // namespace quarra::testing
