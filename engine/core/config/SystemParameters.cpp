/*
 * Tests a camera position against a box with closed bounds, centred in x and y.
 */
#include "engine/core/config/SystemParameters.h"

#include <cmath>

namespace quarra {

bool CameraParameters::Contains(float x, float y, float z) const {
  return z >= zMin && z <= zMax && std::fabs(x) <= fieldWidth * 0.5f && std::fabs(y) <= fieldHeight * 0.5f;
}

}  // namespace quarra
