#pragma once
// Areas the user marks on the model: a 2D outline together with the matrix that
// maps a 3D model point into the outline's plane (the view it was drawn in). An
// exclusive region selects the points outside its outline. Lists of regions are
// inclusive (any region) when their first region is, exclusive (outside all) otherwise.
#include <cstdio>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

struct Point2f {
  float x = 0.0f, y = 0.0f;
};

// A strict box, for a quick pre-test.
struct Box2D {
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  bool Contains(const Point2f& p) const { return minX < p.x && p.x < maxX && minY < p.y && p.y < maxY; }
};

// (x, y) of projection × point, without division.
Point2f ProjectToPlane(const Matrix4x4& projection, const float point[3]);

// Parity of the crossings of a ray to a random far point; a point on the outline is
// outside, and so is everything for fewer than 3 vertices. The far point comes from a
// generator of the calling thread, seeded the same on every thread.
bool PointInPolygon(const std::vector<Point2f>& polygon, const Point2f& point);

struct PolygonRegion3D {
  Matrix4x4 projection;
  std::vector<Point2f> polygon;  // open outline, either orientation
  bool exclusive = false;

  bool Contains(const float point[3]) const;
  // Grows (d > 0) or shrinks (d < 0) the outline by d with round joins; the result is
  // a closed ring (its first vertex repeated at the end). False when nothing changed.
  bool Offset(float d);
};

// A list of regions whose Contains already applies the exclusive flag.
template <typename Region>
bool InRegionList(const std::vector<Region>& regions, const float point[3]) {
  if (regions.empty()) return false;
  std::size_t hits = 0;
  for (const Region& region : regions) hits += region.Contains(point) ? 1 : 0;
  return regions.front().exclusive ? hits == regions.size() : hits > 0;
}

bool InPolygonRegions(const std::vector<PolygonRegion3D>& regions, const float point[3]);

// The region-list block of the view cache files, little-endian, no padding. Both stop
// at the first short transfer and return false; the reader then holds the regions it
// read completely.
bool WritePolygonRegions(const std::vector<PolygonRegion3D>& regions, std::FILE* file);
bool ReadPolygonRegions(std::vector<PolygonRegion3D>& regions, std::FILE* file);

}  // namespace quarra
