#include "engine/core/cloud/PolygonRegion3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "engine/core/util/Log.h"

namespace quarra {

namespace {

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Draws like the C library's generator would, in [0, RAND_MAX], but per thread so
// that region tests on worker threads neither share state nor race.
float FarOffset() {
  thread_local std::minstd_rand generator(1);
  return static_cast<float>(generator() % (static_cast<unsigned>(RAND_MAX) + 1u));
}

// Bytes from the current position to the end; -1 when the stream cannot tell.
long BytesLeft(std::FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0 || end < at) return -1;
  return end - at;
}

constexpr long kRegionMinBytes = 16 * 4 + 4 + 1;
constexpr long kVertexBytes = 2 * 4;

}  // namespace

Point2f ProjectToPlane(const Matrix4x4& m, const float p[3]) {
  return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7]};
}

bool PointInPolygon(const std::vector<Point2f>& polygon, const Point2f& q) {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  // The far point stays beyond the outline's box too: a polygon reaching past 1000 in
  // both coordinates could otherwise hold it and flip the parity.
  float maxX = polygon[0].x, maxY = polygon[0].y;
  for (const Point2f& v : polygon) {
    maxX = std::max(maxX, v.x);
    maxY = std::max(maxY, v.y);
  }
  const float baseX = std::max(1000.0f, maxX + 1.0f), baseY = std::max(1000.0f, maxY + 1.0f);
  constexpr double kEps = 1e-6;
  // A ray through a vertex is drawn again; a bound keeps degenerate input from
  // spinning for ever (it then counts as outside).
  for (int attempt = 0; attempt < 64; ++attempt) {
    const float rx = FarOffset() + baseX, ry = FarOffset() + baseY;
    const float qrx = rx - q.x, qry = ry - q.y;
    int crossings = 0;
    bool redraw = false;
    for (std::size_t k = 0; k < n && !redraw; ++k) {
      const Point2f& a = polygon[k];
      const Point2f& b = polygon[(k + 1) % n];
      const float aqx = a.x - q.x, aqy = a.y - q.y, bqx = b.x - q.x, bqy = b.y - q.y;
      if (std::fabs(static_cast<double>(Cross(bqx, bqy, aqx, aqy))) < kEps &&
          static_cast<double>(aqx * bqx) < kEps && static_cast<double>(aqy * bqy) < kEps)
        return false;  // on the edge
      const float ra = Cross(qrx, qry, aqx, aqy);
      if (std::fabs(static_cast<double>(ra)) < kEps) {
        redraw = true;
        break;
      }
      const float rb = Cross(qrx, qry, bqx, bqy);
      const float abx = b.x - a.x, aby = b.y - a.y;
      const float sr = Cross(rx - a.x, ry - a.y, abx, aby);
      const float sq = Cross(q.x - a.x, q.y - a.y, abx, aby);
      if (static_cast<double>(rb) * ra < -kEps && static_cast<double>(sr) * sq < -kEps) ++crossings;
    }
    if (!redraw) return (crossings & 1) != 0;
  }
  return false;
}

bool PolygonRegion3D::Contains(const float point[3]) const {
  return PointInPolygon(polygon, ProjectToPlane(projection, point)) != exclusive;
}

bool InPolygonRegions(const std::vector<PolygonRegion3D>& regions, const float point[3]) {
  return InRegionList(regions, point);
}

bool WritePolygonRegions(const std::vector<PolygonRegion3D>& regions, std::FILE* file) {
  if (!file) return false;
  const auto count = static_cast<std::int32_t>(regions.size());
  if (regions.size() > INT32_MAX || std::fwrite(&count, 4, 1, file) != 1) return false;
  for (const PolygonRegion3D& r : regions) {
    const auto n = static_cast<std::int32_t>(r.polygon.size());
    const std::uint8_t exclusive = r.exclusive ? 1 : 0;
    if (r.polygon.size() > INT32_MAX || std::fwrite(r.projection.Data(), 4, 16, file) != 16 ||
        std::fwrite(&n, 4, 1, file) != 1)
      return false;
    for (const Point2f& v : r.polygon) {
      const float xy[2] = {v.x, v.y};
      if (std::fwrite(xy, 4, 2, file) != 2) return false;
    }
    if (std::fwrite(&exclusive, 1, 1, file) != 1) return false;
  }
  return true;
}

bool ReadPolygonRegions(std::vector<PolygonRegion3D>& regions, std::FILE* file) {
  regions.clear();
  if (!file) return false;
  std::int32_t count = 0;
  if (std::fread(&count, 4, 1, file) != 1) return false;
  long left = BytesLeft(file);
  if (count < 0 || (left >= 0 && count > left / kRegionMinBytes)) {
    QLOG_ERROR("ReadPolygonRegions: region count {} does not fit the {} bytes left", count, left);
    return false;
  }
  if (left >= 0) regions.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    PolygonRegion3D r;
    std::int32_t n = 0;
    if (std::fread(r.projection.Data(), 4, 16, file) != 16 || std::fread(&n, 4, 1, file) != 1) return false;
    left = BytesLeft(file);
    if (n < 0 || (left >= 0 && n > left / kVertexBytes)) {
      QLOG_ERROR("ReadPolygonRegions: vertex count {} of region {} does not fit the {} bytes left", n, i, left);
      return false;
    }
    // Without a known length the outline grows as it is read, never by the count.
    if (left >= 0) r.polygon.reserve(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
      float xy[2];
      if (std::fread(xy, 4, 2, file) != 2) return false;
      r.polygon.push_back({xy[0], xy[1]});
    }
    std::uint8_t exclusive = 0;
    if (std::fread(&exclusive, 1, 1, file) != 1) return false;
    r.exclusive = exclusive != 0;
    regions.push_back(std::move(r));
  }
  return true;
}

}  // namespace quarra
