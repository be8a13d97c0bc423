#pragma once
// The oriented, coloured, weighted point that depth images, clouds and views store by
// the million, and its record in the cloud and view cache files.
#include <cstdint>
#include <cstdio>

namespace quarra {

struct Point {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float nx = 0.0f, ny = 0.0f, nz = 0.0f;
  std::uint8_t red = 255, green = 255, blue = 255;
  std::uint8_t label = 0;  // segmentation class of the pixel the point came from
  float weight = 1.0f;     // accumulated confidence; merges add weights
  std::int32_t index = -1; // slot in the owning pool, -1 when in none

  Point() = default;
  Point(float px, float py, float pz) : x(px), y(py), z(pz) {}
  Point(float px, float py, float pz, float pnx, float pny, float pnz)
      : x(px), y(py), z(pz), nx(pnx), ny(pny), nz(pnz) {}
  Point(float px, float py, float pz, float pnx, float pny, float pnz, std::uint8_t r,
        std::uint8_t g, std::uint8_t b, float w, std::int32_t idx)
      : x(px), y(py), z(pz), nx(pnx), ny(pny), nz(pnz), red(r), green(g), blue(b),
        weight(w), index(idx) {}

  // Weighted mean of position, normal (renormalised) and colour; weights add up.
  // Label and index of this point stay.
  void Merge(const Point& other);
};
static_assert(sizeof(Point) == 36, "Point is stored by the million: keep it 36 bytes");

// Record layouts of the cache files: version 0 carries 12 extra bytes (read and
// ignored) between colour and weight.
enum class PointLayout : std::uint8_t { V0 = 0, V1 = 1 };

inline constexpr std::size_t kPointRecordBytesV1 = 31;
inline constexpr std::size_t kPointRecordBytesV0 = 43;

// Layout of a file's version number; unknown versions are logged and read as version 0.
PointLayout GetPointVersion(int version);
// Writes the version-1 record (little-endian, no padding). False when any field fails.
bool WritePoint(const Point& point, std::FILE* file);
// Reads one record; label 0 and index -1 afterwards. False when any field fails.
bool ReadPoint(Point& point, std::FILE* file, PointLayout layout);

}  // namespace quarra
