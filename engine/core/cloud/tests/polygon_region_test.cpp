/*
 * Checks polygon and circle regions: whether a point lies inside, how a list of regions combines,
 * how outlines grow and shrink, and how regions are stored in a file. Regions are tested in a
 * plane, which a polygon region reaches by applying its projection to the model point. A list
 * takes its mode from its first region, and a region's outline counts as outside. The file tests
 * build byte records by hand with Put and PutRegion, so that a record can claim more than it
 * holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

// The corners run counter-clockwise and the first is not repeated at the end; the outline closes
// implicitly.
std::vector<Point2f> Square(float x0, float y0, float side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// The projection keeps its default, the identity, so model x and y are the plane coordinates.
PolygonRegion3D Region(std::vector<Point2f> outline, bool exclusive) {
  PolygonRegion3D r;
  r.polygon = std::move(outline);
  r.exclusive = exclusive;
  return r;
}

// Points on an edge or a corner are outside, and the direction in which the outline runs makes no
// difference.
TEST(PolygonRegion, PointInPolygon) {
  const auto square = Square(0, 0, 10);
  const auto far = Square(4990, 4990, 20);  // beyond 1000 in both coordinates
  const std::vector<Point2f> reversed(square.rbegin(), square.rend());
  struct Case {
    const std::vector<Point2f>* polygon;
    Point2f point;
    bool inside;
  } cases[] = {
      {&square, {5, 5}, true},       {&square, {10, 5}, false},    {&square, {0, 0}, false},
      {&square, {5, 0}, false},      {&square, {15, 5}, false},    {&square, {-0.01f, 5}, false},
      {&reversed, {9.9f, 0.1f}, true}, {&far, {5000, 5000}, true}, {&far, {5020.5f, 5000}, false},
      {&far, {5000, 5011}, false},
  };
  for (int round = 0; round < 20; ++round)  // fresh far points each time
    for (const Case& c : cases)
      EXPECT_EQ(PointInPolygon(*c.polygon, c.point), c.inside) << c.point.x << ", " << c.point.y;
  // Two vertices enclose no area, so even a point on the segment between them is outside.
  EXPECT_FALSE(PointInPolygon({{0, 0}, {10, 10}}, {5, 5}));

  // An outline larger than the whole range the far point is drawn from (1000 to
  // 1000 + RAND_MAX): a far point inside the range would always lie inside it too,
  // and the parity would say "outside" for every point. It must be drawn beyond.
  const auto huge = Square(-10, -10, 3e9f);
  for (int round = 0; round < 20; ++round) {
    EXPECT_TRUE(PointInPolygon(huge, {5, 5}));
    EXPECT_TRUE(PointInPolygon(huge, {2e9f, 1e6f}));
    EXPECT_FALSE(PointInPolygon(huge, {-20, 5}));
  }
}

// With an inclusive region first, one region that holds the point is enough. With an exclusive one
// first, every region must accept it, an exclusive region by not holding the point. An empty list
// selects nothing.
TEST(PolygonRegion, ListsAreInclusiveOrExclusiveByTheirFirstRegion) {
  const PolygonRegion3D a = Region(Square(0, 0, 10), false), b = Region(Square(20, 0, 10), false);
  const PolygonRegion3D exA = Region(Square(0, 0, 10), true), exB = Region(Square(20, 0, 10), true);
  const float inA[3] = {5, 5, 0}, inB[3] = {25, 5, 0}, outside[3] = {50, 5, 0}, onEdgeA[3] = {10, 5, 0};

  EXPECT_FALSE(InPolygonRegions({}, inA));
  EXPECT_TRUE(InPolygonRegions({a, b}, inB));
  EXPECT_FALSE(InPolygonRegions({a, b}, outside));
  EXPECT_FALSE(InPolygonRegions({exA, exB}, inA));
  EXPECT_TRUE(InPolygonRegions({exA, exB}, outside));
  EXPECT_TRUE(InPolygonRegions({exA}, onEdgeA));  // the outline is outside, so selected
  // First exclusive, then inclusive: every region has to agree.
  EXPECT_TRUE(InPolygonRegions({exA, b}, inB));
  // The point is outside A, which satisfies exA, but it is not inside b, so the list rejects it.
  EXPECT_FALSE(InPolygonRegions({exA, b}, outside));

  // The projection places model points in the plane: here x and y swap.
  PolygonRegion3D turned = Region(Square(0, 20, 10), false);
  // Cleared first so that nothing of the identity's diagonal remains beside the two swapping
  // entries. inB (25, 5) then lands on (5, 25), inside the square from (0, 20) to (10, 30).
  turned.projection = Matrix4x4::Zero();
  turned.projection(0, 1) = 1, turned.projection(1, 0) = 1;
  EXPECT_TRUE(InPolygonRegions({turned}, inB));
}

TEST(CircleRegion, ContainsGrowAndPolygon) {
  CircleRegion3D c;
  c.cx = 1, c.cy = 2, c.squaredRadius = 4;
  // The third coordinate plays no part, as z = 7 shows. The squared distances from the centre are
  // 1, 4 and 9 against a squared radius of 4, and the rim itself is outside.
  const float inside[3] = {2, 2, 7}, onRim[3] = {3, 2, 0}, outside[3] = {4, 2, 0};
  EXPECT_TRUE(c.Contains(inside));
  EXPECT_FALSE(c.Contains(onRim));
  EXPECT_TRUE(InCircleRegions({c}, inside));
  CircleRegion3D ex = c;
  ex.exclusive = true;
  EXPECT_TRUE(InCircleRegions({ex}, outside));
  EXPECT_FALSE(InCircleRegions({ex, c}, outside));
  EXPECT_FALSE(InCircleRegions({}, inside));

  // Grow adds to the radius, not to its square, and returns the new radius: 2 + 1.5 = 3.5, squared
  // 12.25.
  EXPECT_FLOAT_EQ(c.Grow(1.5f), 3.5f);
  EXPECT_FLOAT_EQ(c.squaredRadius, 12.25f);
  c.Grow(-5.0f);  // radius -1.5: the circle of radius 1.5
  EXPECT_FLOAT_EQ(c.squaredRadius, 2.25f);

  c.squaredRadius = 4;
  // ex was copied before the circle grew, so its radius is still 2. Vertex 0 lies at angle 0, (1 +
  // 2, 2), and vertex 8 of 32 a quarter turn on, (1, 2 + 2).
  const PolygonRegion3D p = ex.ToPolygon();
  ASSERT_EQ(p.polygon.size(), 32u);
  EXPECT_TRUE(p.exclusive);
  EXPECT_FLOAT_EQ(p.polygon[0].x, 3.0f);
  EXPECT_FLOAT_EQ(p.polygon[0].y, 2.0f);
  EXPECT_NEAR(p.polygon[8].x, 1.0f, 1e-5);
  EXPECT_NEAR(p.polygon[8].y, 4.0f, 1e-5);
}

TEST(PolygonRegion, OffsetGivesAClosedRing) {
  // A positive offset has to grow the outline whichever way it runs.
  for (bool reversed : {false, true}) {
    PolygonRegion3D r = Region(Square(0, 0, 10), false);
    if (reversed) std::reverse(r.polygon.begin(), r.polygon.end());
    ASSERT_TRUE(r.Offset(1.5f));
    // Rounded corners add vertices; moving the four corners alone would leave them farther than
    // 1.5 from the square.
    ASSERT_GT(r.polygon.size(), 4u);
    EXPECT_EQ(r.polygon.front().x, r.polygon.back().x);
    EXPECT_EQ(r.polygon.front().y, r.polygon.back().y);
    for (const Point2f& v : r.polygon) {
      // Per axis, how far the vertex lies beyond the square, 0 when within its range. A vertex
      // (11.5, 5) gives dx = 1.5 and dy = 0.
      const float dx = std::max({0.0f, -v.x, v.x - 10}), dy = std::max({0.0f, -v.y, v.y - 10});
      EXPECT_NEAR(std::hypot(dx, dy), 1.5f, 0.01f);  // 1.5 away from the square
    }
    const float centre[3] = {5, 5, 0}, grown[3] = {-1, 5, 0};
    EXPECT_TRUE(r.Contains(centre));
    EXPECT_TRUE(r.Contains(grown));
  }
  PolygonRegion3D shrunk = Region(Square(0, 0, 10), false);
  ASSERT_TRUE(shrunk.Offset(-2.0f));
  for (const Point2f& v : shrunk.polygon) {
    // Distance from an inner vertex to the nearest side of the old square.
    EXPECT_NEAR(std::min({v.x - 0, 10 - v.x, v.y - 0, 10 - v.y}), 2.0f, 0.01f);
  }
  // What a file may hold and the buffer cannot take: refused, outline unchanged.
  for (float bad : {NAN, INFINITY, 1e30f}) {
    PolygonRegion3D odd = Region({{0, 0}, {10, 0}, {10, bad}}, false);
    EXPECT_FALSE(odd.Offset(1.5f)) << bad;
    EXPECT_EQ(odd.polygon.size(), 3u);
  }
  PolygonRegion3D line = Region({{0, 0}, {1, 1}}, false);
  EXPECT_FALSE(line.Offset(1.0f));
  EXPECT_EQ(line.polygon.size(), 2u);
}

// Appends the value's bytes in the machine's own order and without padding. The argument's type
// sets the width, so callers pass exactly the type that the file holds.
template <typename T>
void Put(std::vector<unsigned char>& out, T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

std::FILE* FileWith(const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// One region record: identity matrix, n vertices, the exclusive byte.
void PutRegion(std::vector<unsigned char>& out, std::int32_t n, std::int32_t written, bool withFlag = true) {
  // n is the vertex count the record claims and written the number it really holds. A complete
  // record takes 64 + 4 + 8n + 1 bytes.
  const Matrix4x4 m;
  for (int i = 0; i < 16; ++i) Put(out, m[i]);
  Put(out, n);
  for (int i = 0; i < written; ++i) Put(out, static_cast<float>(i)), Put(out, static_cast<float>(-i));
  if (withFlag) out.push_back(1);
}

TEST(PolygonRegion, FileRoundTrip) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(WritePolygonRegions({}, f));
  EXPECT_EQ(std::ftell(f), 4);
  std::rewind(f);
  // Starts out filled, to show that reading replaces the old regions even when the file lists
  // none.
  std::vector<PolygonRegion3D> back{Region(Square(0, 0, 1), false)};
  EXPECT_TRUE(ReadPolygonRegions(back, f));
  EXPECT_TRUE(back.empty());
  std::fclose(f);

  PolygonRegion3D a = Region(Square(1, 2, 3), true), b = Region({{0, 0}, {5, 0}, {0, 5}}, false);
  a.projection.Translate(1, 2, 3);
  f = std::tmpfile();
  ASSERT_TRUE(WritePolygonRegions({a, b}, f));
  // The leading 4 bytes are the region count. Each region takes 69 bytes for matrix, vertex count
  // and flag, plus 8 per vertex: 4 + 101 + 93 = 198.
  EXPECT_EQ(std::ftell(f), 4 + (69 + 4 * 8) + (69 + 3 * 8));
  std::rewind(f);
  ASSERT_TRUE(ReadPolygonRegions(back, f));
  std::fclose(f);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].projection, a.projection);
  EXPECT_TRUE(back[0].exclusive);
  EXPECT_FALSE(back[1].exclusive);
  ASSERT_EQ(back[1].polygon.size(), 3u);
  EXPECT_EQ(back[1].polygon[2].y, 5.0f);
}

TEST(PolygonRegion, ReaderRefusesCountsTheBytesCannotHold) {
  auto withCount = [](std::int32_t count) {
    std::vector<unsigned char> out;
    Put(out, count);
    return out;
  };
  // Announces two regions but holds one. The cases below copy it and append a damaged second
  // region, so the first one is read before the fault is met; used alone, its 93 bytes are too few
  // for two regions.
  auto good = withCount(2);
  PutRegion(good, 3, 3);
  auto negativeVertices = good;
  PutRegion(negativeVertices, -1, 0);
  auto hugeVertices = good;
  // 0x10000000 vertices of 8 bytes are 2^31 bytes, which overflows a signed 32-bit size.
  PutRegion(hugeVertices, 0x10000000, 2);
  auto shortVertices = good;
  PutRegion(shortVertices, 4, 3);
  auto noFlag = good;
  PutRegion(noFlag, 3, 3, false);
  auto hugeCount = withCount(0x7fffffff);
  PutRegion(hugeCount, 3, 3);

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    // Regions read before the fault stay in the list although the reader returns false.
    std::size_t regionsAfter;
    const char* logged;
  } cases[] = {
      {"negative count", withCount(-1), 0, "region count -1"},
      {"huge count", hugeCount, 0, "region count 2147483647"},
      {"count beyond one region", good, 0, "region count 2 does not fit the 93 bytes"},
      {"negative vertex count", negativeVertices, 1, "vertex count -1"},
      {"huge vertex count", hugeVertices, 1, "vertex count 268435456"},
      {"truncated vertices", shortVertices, 1, nullptr},
      {"missing exclusive byte", noFlag, 1, nullptr},
      {"no count", {1, 2}, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A new capture per case keeps messages of earlier cases out of the count.
    testing::LogCapture log;
    std::vector<PolygonRegion3D> regions;
    std::FILE* f = FileWith(c.bytes);
    EXPECT_FALSE(ReadPolygonRegions(regions, f)) << c.name;
    std::fclose(f);
    EXPECT_EQ(regions.size(), c.regionsAfter) << c.name;
    if (c.logged) EXPECT_EQ(log.Count(c.logged), 1) << c.name;
  }
}

}  // namespace
}  // namespace quarra
