#pragma once
// The calibration's 3D correction table: three blocks of nx*ny*nz samples (x, y and
// z corrections), sample (i, j, k) of a block at i + nx*j + nx*ny*k, interpolated
// trilinearly over the point's cell.
#include <vector>

namespace quarra {

struct LutTable {
  std::vector<float> values = std::vector<float>(192, 0.0f);
  int nx = 4, ny = 4, nz = 4;
  float ox = -9.0f, oy = -7.0f, oz = -9.0f;   // index offset
  float gx = 6.0f, gy = 4.66667f, gz = 6.0f;  // index scale
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;      // value offset
  float kx = 0.001f, ky = 0.001f, kz = 0.001f;  // value scale

  // Adds (sign +1) or subtracts (sign -1) the correction at (x, y, z).
  void Apply(float& x, float& y, float& z, float sign) const;
};

}  // namespace quarra
