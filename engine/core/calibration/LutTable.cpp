#include "engine/core/calibration/LutTable.h"

#include <algorithm>
#include <cstdint>

namespace quarra {
namespace {

// Table coordinate of one axis: clamped below to 0 and kept inside the last cell.
float Coordinate(float value, float offset, float scale, int size) {
  float t = (value - offset) / scale;
  if (!(t > 0.0f)) t = 0.0f;  // also catches NaN
  if (t >= static_cast<float>(size)) t = static_cast<float>(size) - 0.000001f;
  return t;
}

}  // namespace

void LutTable::Apply(float& x, float& y, float& z, float sign) const {
  if (nx < 1 || ny < 1 || nz < 1) return;
  const float t = Coordinate(x, ox, gx, nx);
  const float u = Coordinate(y, oy, gy, ny);
  const float v = Coordinate(z, oz, gz, nz);
  const std::int64_t i = static_cast<std::int64_t>(t);
  const std::int64_t j = static_cast<std::int64_t>(u);
  const std::int64_t k = static_cast<std::int64_t>(v);
  const float ft = t - static_cast<float>(i);
  const float fu = u - static_cast<float>(j);
  const float fv = v - static_cast<float>(k);

  const std::int64_t row = nx;
  const std::int64_t slice = static_cast<std::int64_t>(nx) * ny;
  const std::int64_t block = slice * nz;
  // Only the end of the whole table is guarded (and the stored samples, should a
  // reader have left fewer than the sizes promise): a neighbour past the end of a
  // row is the next row's first sample.
  const std::int64_t limit = std::min<std::int64_t>(3 * block, static_cast<std::int64_t>(values.size()));
  float* components[3] = {&x, &y, &z};
  const float scales[3] = {kx, ky, kz};
  const float offsets[3] = {vx, vy, vz};
  float corrections[3] = {0.0f, 0.0f, 0.0f};
  bool changed[3] = {false, false, false};
  for (int c = 0; c < 3; ++c) {
    const std::int64_t base = c * block + i + row * j + slice * k;
    if (base + slice + row + 1 >= limit) continue;
    const float* s = values.data() + base;
    const float c00 = s[0] + (s[1] - s[0]) * ft;
    const float c10 = s[row] + (s[row + 1] - s[row]) * ft;
    const float c01 = s[slice] + (s[slice + 1] - s[slice]) * ft;
    const float c11 = s[slice + row] + (s[slice + row + 1] - s[slice + row]) * ft;
    const float c0 = c00 + (c10 - c00) * fu;
    const float c1 = c01 + (c11 - c01) * fu;
    corrections[c] = (c0 + (c1 - c0) * fv) * scales[c] + offsets[c];
    changed[c] = true;
  }
  // The three corrections are taken at the uncorrected point.
  for (int c = 0; c < 3; ++c)
    if (changed[c]) *components[c] += sign * corrections[c];
}

}  // namespace quarra
