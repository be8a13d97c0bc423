// Region offsets: the one place that instantiates the polygon buffer of Boost.Geometry.
// The library's envelope code trips a false maybe-uninitialized report in g++ 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>

#include "engine/core/cloud/PolygonRegion3D.h"

#include <cmath>
#include <exception>

#include "engine/core/util/Log.h"

namespace quarra {

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;  // clockwise, closed
using BgMultiPolygon = bg::model::multi_polygon<BgPolygon>;

bool Buffer(const std::vector<Point2f>& vertices, bool reverse, float d, std::vector<Point2f>& out) {
  BgPolygon ring;
  auto& outer = ring.outer();
  const std::size_t n = vertices.size();
  outer.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Point2f& v = vertices[reverse ? n - 1 - i : i];
    outer.emplace_back(v.x, v.y);
  }
  outer.push_back(outer.front());
  const int points = static_cast<int>(n);
  bg::strategy::buffer::distance_symmetric<double> distance(d);
  bg::strategy::buffer::side_straight side;
  bg::strategy::buffer::join_round join(points);
  bg::strategy::buffer::end_round end(points);
  bg::strategy::buffer::point_circle circle(points);
  BgMultiPolygon result;
  try {
    bg::buffer(ring, result, distance, side, join, end, circle);
  } catch (const std::exception& e) {
    // Coordinates too large for the library's integer rescaling, for one.
    QLOG_ERROR("PolygonRegion3D::Offset: buffer of {} vertices by {} failed: {}", n, d, e.what());
    return false;
  }
  if (result.empty()) return false;
  out.clear();
  for (const BgPoint& p : result.front().outer())
    out.push_back({static_cast<float>(p.x()), static_cast<float>(p.y())});
  return true;
}

}  // namespace

bool PolygonRegion3D::Offset(float d) {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  // Outlines read from files may hold anything. The buffer rescales coordinates to
  // integers and overflows far beyond any plane the regions are drawn in.
  constexpr float kLimit = 1.0e6f;
  if (!(std::fabs(d) <= kLimit)) return false;
  for (const Point2f& v : polygon)
    if (!(std::fabs(v.x) <= kLimit && std::fabs(v.y) <= kLimit)) {
      QLOG_ERROR("PolygonRegion3D::Offset: vertex ({}, {}) lies beyond {}", v.x, v.y, kLimit);
      return false;
    }
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2f& a = polygon[i];
    const Point2f& b = polygon[(i + 1) % n];
    s += (static_cast<double>(a.y) + b.y) * (static_cast<double>(b.x) - a.x);
  }
  const bool clockwise = s > 0.0;  // in a y-up plane
  std::vector<Point2f> result;
  if (Buffer(polygon, !clockwise, d, result) || Buffer(polygon, clockwise, d, result)) {
    polygon = std::move(result);
    return true;
  }
  return false;
}

}  // namespace quarra
