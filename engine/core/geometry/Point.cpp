#include "engine/core/geometry/Point.h"

#include <bit>
#include <cmath>

#include "engine/core/util/Log.h"

namespace quarra {

static_assert(std::endian::native == std::endian::little,
              "point records are little-endian and written field by field");

namespace {

// Integer part of a blended channel. Weights from a file may be negative or not a
// number, and the blend then leaves 0…255: it is clamped instead of converted out of range.
std::uint8_t Channel(float value) {
  if (!(value > 0.0f)) return 0;
  return value >= 255.0f ? std::uint8_t{255} : static_cast<std::uint8_t>(value);
}

}  // namespace

void Point::Merge(const Point& other) {
  float a = weight / (weight + other.weight);
  if (std::isnan(a)) a = 0.5f;  // both weights 0
  const float c = 1.0f - a;
  x = c * other.x + a * x;
  y = c * other.y + a * y;
  z = c * other.z + a * z;
  const float mx = c * other.nx + a * nx;
  const float my = c * other.ny + a * ny;
  const float mz = c * other.nz + a * nz;
  // Opposite normals cancel: a zero normal, not an infinite scale that turns it into NaN.
  float inv = 1.0f / std::sqrt(mx * mx + my * my + mz * mz);
  if (!std::isfinite(inv)) inv = 0.0f;
  nx = mx * inv;
  ny = my * inv;
  nz = mz * inv;
  red = Channel(c * other.red + a * red);
  green = Channel(c * other.green + a * green);
  blue = Channel(c * other.blue + a * blue);
  weight += other.weight;
}

PointLayout GetPointVersion(int version) {
  if (version == 1) return PointLayout::V1;
  if (version != 0) QLOG_ERROR("Unexpected PointCloudVersion {}", version);
  return PointLayout::V0;
}

bool WritePoint(const Point& point, std::FILE* file) {
  if (!file) return false;
  const float position[3] = {point.x, point.y, point.z};
  const float normal[3] = {point.nx, point.ny, point.nz};
  const std::uint8_t colour[3] = {point.red, point.green, point.blue};
  return std::fwrite(position, sizeof(float), 3, file) == 3 &&
         std::fwrite(normal, sizeof(float), 3, file) == 3 &&
         std::fwrite(colour, 1, 3, file) == 3 &&
         std::fwrite(&point.weight, sizeof(float), 1, file) == 1;
}

bool ReadPoint(Point& point, std::FILE* file, PointLayout layout) {
  if (!file) return false;
  float position[3], normal[3], weight;
  std::uint8_t colour[3];
  unsigned char ignored[12];
  if (std::fread(position, sizeof(float), 3, file) != 3 ||
      std::fread(normal, sizeof(float), 3, file) != 3 || std::fread(colour, 1, 3, file) != 3)
    return false;
  if (layout == PointLayout::V0 && std::fread(ignored, 1, sizeof ignored, file) != sizeof ignored)
    return false;
  if (std::fread(&weight, sizeof(float), 1, file) != 1) return false;
  point = Point(position[0], position[1], position[2], normal[0], normal[1], normal[2],
                colour[0], colour[1], colour[2], weight, -1);
  return true;
}

}  // namespace quarra
