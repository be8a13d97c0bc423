/*
 * Exercises the occupancy grid on the host through its public calls: set up a block, integrate
 * oriented points, then read voxels back or extract a mesh. The early tests compare single columns
 * with the weight and value ramps worked out by hand. Others rely on the sums being exactly
 * reversible, on when the cached surface is dropped, and on input that must change nothing. The
 * last ones extract whole surfaces and check position, colour, winding and independence from the
 * thread count.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/OccGrid.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace quarra {
namespace {

using testing::GridVoxels;
using testing::InitLiveBlock;
using testing::kVoxel;

// A point with its normal along +z, so its signed distance to a voxel of its own column is simply
// the difference in z.
Point Upward(float x, float y, float z, float weight = 1.0f) {
  return Point(x, y, z, 0, 0, 1, 90, 160, 230, weight, -1);
}

// One point's column at the live surface's start-up band: value 2023 clamp(d / 0.34642),
// full weight inside +-0.34642, falling to nothing at +0.59642 and -0.42142.
TEST(OccGrid, RampOfOnePointAtStartUpValues) {
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    OccGrid grid;
    InitLiveBlock(grid, 11);
    // Moves the point from 1.0 to 1.195 in steps of 0.005, nearly one voxel of 0.2, so the voxels
    // meet the ramp at many different offsets.
    const float pz = 1.0f + 0.005f * k;
    const Point p = Upward(1.0f, 1.0f, pz);
    grid.Integrate(&p, 1);
    const auto column = testing::Voxels(grid.Column(5, 5));
    ASSERT_EQ(column.size(), 11u);
    for (int z = 0; z < 11; ++z) {
      // For pz = 1.0, voxel 7 has d = 0.4 and weight 100 * (1 - 0.05358 / 0.25) = 78.6, while
      // voxel 3 has d = -0.4 and weight 100 * (1 - 0.05358 / 0.075) = 28.6.
      const float d = z * kVoxel - pz;
      const ScanCell& v = column[z];
      // The limits used in these branches are shifted slightly from the exact breakpoints, so a
      // voxel that rounding puts on either side is still judged by a rule that fits it.
      if (std::fabs(d) < 0.3464f) {
        EXPECT_EQ(v.weight, 100) << z;
      } else if (d > 0.5965f || d < -0.4215f) {
        EXPECT_EQ(v.weight, 0) << z;
      } else {
        EXPECT_LE(v.weight, 100) << z;
        const float expected = d > 0 ? 1 - (d - 0.34642f) / 0.25f : 1 - (-0.34642f - d) / 0.075f;
        EXPECT_NEAR(v.weight, 100 * expected, 1.01) << z;
      }
      if (v.weight != 0) {
        // The average is independent of the weight, so it stays near +-2023 on the falling parts.
        // At d = 0.2 it is about 1168. The tolerance allows for storage as integers.
        EXPECT_NEAR(v.ValueAverage(), 2023 * std::clamp(d / 0.34642f, -1.0f, 1.0f), 1.01) << z;
      }
      // With a single contribution the average is the point's own green, and a voxel without
      // weight reports 0.
      EXPECT_EQ(v.ColorAverage(1), v.weight ? 160u : 0u);
    }
    EXPECT_TRUE(grid.IsTouched(5, 5));
    EXPECT_FALSE(grid.IsTouched(9, 9));
  }
}

// One point at (1.13, 1.07, 1.05) with the normal (0.48, 0.36, 0.8), start-up band.
// Its ray visits columns (4, 5), (5, 5), (6, 5) and (6, 6) of the window x 4..7,
// y 4..6; the dilation widens each range by its (x - 1), (y - 1) and (x - 1, y - 1)
// neighbours, which brings in (5, 4), (6, 4), (4, 5), (7, 5), (5, 6) and (7, 6).
// Written voxels and weights computed apart from the grid, in single precision, from
// the signed distance of each voxel corner; (4, 4) gets a range but only zero weights.
TEST(OccGrid, TiltedPointWritesItsDilatedColumns) {
  struct Expected {
    int x, y, firstZ;
    std::vector<int> weights;  // of z = firstZ, firstZ + 1, ...
  };
  const std::vector<Expected> expected = {
      {5, 4, 4, {82, 100}},           {6, 4, 4, {100, 100}},          {4, 5, 4, {50}},
      {5, 5, 4, {100, 100, 100}},     {6, 5, 4, {100, 100, 100, 100}}, {7, 5, 6, {100, 84}},
      {5, 6, 5, {100, 100}},          {6, 6, 5, {100, 100, 94}},       {7, 6, 6, {100, 56}},
  };
  OccGrid grid;
  InitLiveBlock(grid, 11);
  const Point p(1.13f, 1.07f, 1.05f, 0.48f, 0.36f, 0.8f, 90, 160, 230, 1.0f, -1);
  grid.Integrate(&p, 1);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      SCOPED_TRACE(::testing::Message() << "column " << x << ", " << y);
      // A column missing from the table must be neither touched nor written, which includes (4,
      // 4).
      const auto it = std::find_if(expected.begin(), expected.end(),
                                   [&](const Expected& e) { return e.x == x && e.y == y; });
      std::vector<std::pair<int, int>> written;  // (z, weight)
      const auto column = testing::Voxels(grid.Column(x, y));
      ASSERT_EQ(column.size(), 11u);
      for (int z = 0; z < 11; ++z)
        if (column[z].weight != 0) written.emplace_back(z, column[z].weight);
      EXPECT_EQ(grid.IsTouched(x, y), it != expected.end());
      if (it == expected.end()) {
        EXPECT_TRUE(written.empty());
        continue;
      }
      // Comparing the number of written voxels first makes the loop below safe to index and
      // catches extra voxels at either end of the run.
      ASSERT_EQ(written.size(), it->weights.size());
      for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(written[k].first, it->firstZ + static_cast<int>(k));
        EXPECT_NEAR(written[k].second, it->weights[k], 1) << "z " << written[k].first;
      }
    }
}

TEST(OccGrid, NegativeWeightRestoresEverySum) {
  OccGrid grid;
  InitLiveBlock(grid, 21);
  const auto base = testing::SpherePoints({2, 2, 2}, 1.2f, 0.15f, {10, 20, 30});
  grid.Integrate(base.data(), static_cast<std::int32_t>(base.size()));
  const auto before = GridVoxels(grid);

  // The second sphere overlaps the first one's voxels, so the withdrawal has to recover sums that
  // other points also contributed to.
  auto extra = testing::SpherePoints({2.1f, 1.9f, 2.05f}, 1.0f, 0.2f, {250, 128, 3});
  for (auto& p : extra) p.weight = 0.7f;
  grid.Integrate(extra.data(), static_cast<std::int32_t>(extra.size()));
  // Shows that the extra batch did change the grid; otherwise the final comparison would prove
  // nothing.
  EXPECT_FALSE(testing::SameGrid(GridVoxels(grid), before));
  // The same points with the opposite sign. The comparison after them is for equality, so a
  // fractional weight such as 0.7 must round to the same amount when added and when withdrawn.
  for (auto& p : extra) p.weight = -0.7f;
  grid.Integrate(extra.data(), static_cast<std::int32_t>(extra.size()));
  EXPECT_TRUE(testing::SameGrid(GridVoxels(grid), before));
}

// Reset keeps the cached surface; any Integrate, even one that changes nothing, drops it.
TEST(OccGrid, WeightZeroBatchChangesNothingButDropsTheCachedSurface) {
  OccGrid grid;
  InitLiveBlock(grid, 21);
  const auto sphere = testing::SpherePoints({2, 2, 2}, 1.2f, 0.1f, {10, 20, 30});
  grid.Integrate(sphere.data(), static_cast<std::int32_t>(sphere.size()));
  Mesh first, second;
  grid.ExtractSurface(first);
  ASSERT_GT(first.GetFaceCount(), 0);
  grid.ExtractSurface(second);
  EXPECT_TRUE(testing::SameMesh(first, second));

  // The sums are cleared here, yet the next extraction still returns the earlier mesh because it
  // comes from the cache.
  grid.Reset();
  const auto reset = GridVoxels(grid);
  grid.ExtractSurface(second);
  EXPECT_TRUE(testing::SameMesh(first, second));

  // These points add nothing to the sums, but integrating them drops the cache. The extraction
  // that follows reads the cleared grid and finds no surface.
  auto nothing = sphere;
  for (auto& p : nothing) p.weight = 0.0f;
  grid.Integrate(nothing.data(), static_cast<std::int32_t>(nothing.size()));
  EXPECT_TRUE(testing::SameGrid(GridVoxels(grid), reset));
  grid.ExtractSurface(second);
  EXPECT_EQ(second.GetVertexCount(), 0);
}

TEST(OccGrid, NonFinitePointsLeaveGridAndSurfaceUnchanged) {
  OccGrid grid;
  InitLiveBlock(grid, 21);
  const auto sphere = testing::SpherePoints({2, 2, 2}, 1.2f, 0.1f, {10, 20, 30});
  grid.Integrate(sphere.data(), static_cast<std::int32_t>(sphere.size()));
  Mesh before;
  grid.ExtractSurface(before);
  const auto voxels = GridVoxels(grid);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Four copies of a point that is otherwise good, each with one bad field, so that field alone
  // must cause the point to be ignored.
  std::vector<Point> bad(4, sphere[7]);
  bad[0].weight = nan;
  bad[1].x = nan;
  bad[2].nz = inf;
  bad[3].weight = -inf;
  grid.Integrate(bad.data(), static_cast<std::int32_t>(bad.size()));
  EXPECT_TRUE(testing::SameGrid(GridVoxels(grid), voxels));
  Mesh after;
  // The bad batch also dropped the cached mesh, so this surface is computed again and must match
  // because the sums did not change.
  grid.ExtractSurface(after);
  EXPECT_TRUE(testing::SameMesh(before, after));
}

TEST(OccGrid, RangeOutsideTheColumnTouchesWithoutChanging) {
  OccGrid grid;
  InitLiveBlock(grid, 11);
  const auto before = GridVoxels(grid);
  // The block's layers end at z = 2.0, so both bands miss it entirely. The x and y still fall in
  // columns 5 and 7 (1.0 / 0.2 = 5, 1.5 / 0.2 = 7.5), which are marked as touched though no sum
  // changes.
  const Point above = Upward(1.0f, 1.0f, 5.0f), below = Upward(1.5f, 1.5f, -3.0f);
  grid.Integrate(&above, 1);
  grid.Integrate(&below, 1);
  EXPECT_TRUE(testing::SameGrid(GridVoxels(grid), before));
  EXPECT_TRUE(grid.IsTouched(5, 5));
  EXPECT_TRUE(grid.IsTouched(7, 7));
}

// A long normal with smoothing on needs a wider window than the band; the scratch
// grows, and far-off or huge coordinates touch nothing.
TEST(OccGrid, WideWindowsGrowTheScratchAndStayInsideTheGrid) {
  OccGrid grid;
  grid.Initialize({11, 11, 11}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, 2.0f);
  grid.SetParameters(testing::kRampHalfWidth, testing::kExtraFront, testing::kExtraBack, 0.8f, 1);
  grid.Reset();
  const std::size_t initial = grid.ZRangeScratchSize();
  // The scratch starts as a square with one entry per column of the band's window.
  EXPECT_EQ(initial, static_cast<std::size_t>(grid.GetBandVoxels() * grid.GetBandVoxels()));
  // This normal is about 4 long rather than 1, which stretches the point's window in x and y
  // beyond the starting square.
  const Point tilted(1.0f, 1.0f, 1.0f, 3.0f, 2.5f, 1.0f, 1, 2, 3, 1.0f, -1);
  grid.Integrate(&tilted, 1);
  EXPECT_GT(grid.ZRangeScratchSize(), initial);
  EXPECT_TRUE(grid.IsTouched(5, 5));

  const auto before = GridVoxels(grid);
  // Such coordinates do not fit in an int, and converting them unclamped would be undefined
  // behaviour, so the window has to be bounded while still in floating point.
  const Point far(1e30f, -1e30f, 0.0f, 0, 0, 1, 1, 2, 3, 1.0f, -1);
  const Point huge(1.0f, 1.0f, 1.0f, 1e30f, 0, 0, 1, 2, 3, 1.0f, -1);
  grid.Integrate(&far, 1);
  grid.Integrate(&huge, 1);
  // 13 is the grid's 11 columns plus one on each side, so even these points cannot make the
  // scratch grow without limit.
  EXPECT_LE(grid.ZRangeScratchSize(), 13u * 13u);
  EXPECT_EQ(GridVoxels(grid).size(), before.size());
}

TEST(OccGrid, TooSmallGridExtractsNothing) {
  OccGrid grid;
  // One voxel along x leaves no cell to polygonise.
  grid.Initialize({1, 5, 5}, {kVoxel, kVoxel, kVoxel}, {3, 3, 3}, 1.0f);
  grid.SetParameters(testing::kRampHalfWidth, testing::kExtraFront, testing::kExtraBack, 0.8f, 0);
  Mesh out;
  // The mesh already holds a triangle's vertices, to show that extraction leaves it alone. With
  // the origin (3, 3, 3) added, the x of the second vertex would read 4 instead of 1.
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  out.SetVertices(3, v);
  grid.ExtractSurface(out);
  EXPECT_EQ(out.GetVertexCount(), 3);
  EXPECT_EQ(out.GetVertices()[3], 1.0f);  // no origin added
}

TEST(OccGrid, InvalidGeometryIsRefused) {
  OccGrid grid;
  // A voxel size of zero and a negative dimension are each refused with false. The calls after
  // them must then cope with a grid that was never set up, and the extraction yields an empty
  // mesh.
  EXPECT_FALSE(grid.Initialize({4, 4, 4}, {0.0f, 0.2f, 0.2f}, {0, 0, 0}, 1.0f));
  EXPECT_FALSE(grid.Initialize({4, -1, 4}, {0.2f, 0.2f, 0.2f}, {0, 0, 0}, 1.0f));
  grid.SetParameters(testing::kRampHalfWidth, testing::kExtraFront, testing::kExtraBack, 0.8f, 0);
  const Point p = Upward(0.3f, 0.3f, 0.3f);
  grid.Integrate(&p, 1);
  Mesh out;
  grid.ExtractSurface(out);
  EXPECT_EQ(out.GetVertexCount(), 0);
}

TEST(OccGrid, SampleInterpolatesObservedVoxelsOnly) {
  OccGrid grid;
  InitLiveBlock(grid, 11);
  const auto plane = testing::PlanePoints(1.0f, 0.0f, 1.2f, 0.1f, {1, 2, 3});
  grid.Integrate(plane.data(), static_cast<std::int32_t>(plane.size()));
  std::int16_t value = 0;
  // x and y lie halfway between columns 2 and 3, so the result has to be blended from several
  // voxels.
  const float onPlane[3] = {0.5f, 0.5f, 1.0f};
  ASSERT_TRUE(grid.Sample(onPlane, value));
  EXPECT_NEAR(value, 0, 2);
  const float above[3] = {0.5f, 0.5f, 1.1f};
  ASSERT_TRUE(grid.Sample(above, value));
  // On the linear part of the ramp, 0.1 above the plane gives 2023 * 0.1 / 0.34642, about 584.
  EXPECT_NEAR(value, 2023 * 0.1f / 0.34642f, 3);

  // The top layer is at 2.0, so a position just above it has no upper voxels to interpolate with.
  const float lastLayer[3] = {0.5f, 0.5f, 10 * kVoxel + 0.01f};
  EXPECT_FALSE(grid.Sample(lastLayer, value));
  const float unobservedCorner[3] = {1.7f, 1.7f, 1.0f};  // the plane's points end at 1.2
  EXPECT_FALSE(grid.Sample(unobservedCorner, value));
  const float outside[3] = {-0.5f, 0.5f, 1.0f};
  EXPECT_FALSE(grid.Sample(outside, value));
  // NaN compares false with both ends of a range, so a bounds test must be written in a form that
  // refuses it.
  const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f};
  EXPECT_FALSE(grid.Sample(nan, value));
}

// Withdrawn contributions must not wrap a voxel's sums: far past 2^31 of value x
// confidence a voxel keeps the side of the surface it is on.
TEST(OccGrid, ManyContributionsToOneVoxelSaturate) {
  OccGrid grid;
  InitLiveBlock(grid, 11);
  auto patch = testing::PlanePoints(1.0f, 0.5f, 1.5f, kVoxel, {1, 2, 3});
  for (auto& p : patch) p.weight = 20.0f;  // confidence 2000 inside the ramp
  // 1100 x 1167 x 2000 passes 2^31 on the voxels 0.2 above and below the patch.
  for (int i = 0; i < 1100; ++i) grid.Integrate(patch.data(), static_cast<std::int32_t>(patch.size()));
  const auto column = testing::Voxels(grid.Column(5, 5));
  // 1100 passes of confidence 2000 give 2200000, which still fits, so only the value sum reaches
  // its limit.
  EXPECT_GE(column[6].weight, 2200000);
  // Unclamped, 1100 * 1167 * 2000 = 2567400000 would wrap to -1727567296 and put this voxel on the
  // wrong side. Held at the limit, its average falls from 1167 to about 976 at that weight but
  // keeps its sign.
  EXPECT_EQ(column[6].valueSum, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(column[4].valueSum, std::numeric_limits<std::int32_t>::min());
  EXPECT_GT(column[6].ValueAverage(), 0);
  EXPECT_LT(column[4].ValueAverage(), 0);
  Mesh out;
  grid.ExtractSurface(out);
  EXPECT_GT(out.GetFaceCount(), 0);
}

PolygonRegion3D Rectangle(float x0, float y0, float x1, float y1, bool exclusive = false) {
  PolygonRegion3D r;  // identity projection: the region is drawn in the xy plane
  r.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  r.exclusive = exclusive;
  return r;
}

TEST(OccGrid, RegionCoverageOfTheProbeLattice) {
  OccGrid grid;
  grid.Initialize({51, 51, 51}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, 10.0f);  // probes over [0, 10]^3
  // The result is 0 when no probe is covered, 1 when all are and 2 when only some are.
  struct Case {
    const char* name;
    std::vector<PolygonRegion3D> regions;
    std::int32_t expected;
  };
  // The last case shows that coverage is decided per probe over all regions: x from -1 to 5 and
  // from 4 to 11 each cover part of the block, but together all of it. An exclusive region covers
  // what lies outside its polygon.
  const std::vector<Case> cases = {
      {"empty list", {}, 0},
      {"around the block", {Rectangle(-1, -1, 11, 11)}, 1},
      {"straddling", {Rectangle(-1, -1, 5, 11)}, 2},
      {"elsewhere", {Rectangle(20, 20, 30, 30)}, 0},
      {"outside an exclusive region elsewhere", {Rectangle(20, 20, 30, 30, true)}, 1},
      {"two halves together", {Rectangle(-1, -1, 5, 11), Rectangle(4, -1, 11, 11)}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(grid.ClassifyRegionCoverage(&c.regions), c.expected) << c.name;
  // A null list counts as an empty one.
  EXPECT_EQ(grid.ClassifyRegionCoverage(nullptr), 0);
}

// The sphere's lowest point is at z = 6 - 2.5 = 3.5, which is 1.5 above the plane. The two bands
// reach about 0.6 and 0.42 from their surfaces, so no voxel mixes both.
struct SurfaceCheck {
  std::array<float, 3> centre{5, 5, 6};
  float radius = 2.5f;
  float planeZ = 2.0f;
};

// Sphere and plane in one block: vertices near the surfaces, sphere closed and
// consistently wound with outward normals, colours of the points they came from.
TEST(OccGrid, AnalyticSurfaces) {
  const SurfaceCheck s;
  const std::array<std::uint8_t, 3> sphereColour{220, 40, 90}, planeColour{30, 200, 120};
  auto points = testing::SpherePoints(s.centre, s.radius, 0.07f, sphereColour);
  // The plane runs past the block, which spans 0 to 10, so the columns at its sides are covered
  // like those in the middle.
  const auto plane = testing::PlanePoints(s.planeZ, -0.5f, 10.5f, 0.07f, planeColour);
  points.insert(points.end(), plane.begin(), plane.end());
  const std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
  OccGrid grid;
  InitLiveBlock(grid, 51, origin);
  grid.Integrate(points.data(), static_cast<std::int32_t>(points.size()));
  Mesh mesh;
  grid.ExtractSurface(mesh);
  ASSERT_GT(mesh.GetFaceCount(), 1000);
  ASSERT_NE(mesh.GetColors(), nullptr);

  const float* v = mesh.GetVertices();
  const float* c = mesh.GetColors();
  auto sphereDistance = [&](const float* q) {
    return std::sqrt((q[0] - s.centre[0]) * (q[0] - s.centre[0]) + (q[1] - s.centre[1]) * (q[1] - s.centre[1]) +
                     (q[2] - s.centre[2]) * (q[2] - s.centre[2])) - s.radius;
  };
  int onSphere = 0;
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const float* q = v + 3 * i;
    const float ds = std::fabs(sphereDistance(q)), dp = std::fabs(q[2] - s.planeZ);
    // Each vertex must lie within a quarter voxel, 0.05, of the nearer surface, which also decides
    // the colour it is compared with.
    ASSERT_LT(std::min(ds, dp), 0.25f * kVoxel) << i;
    const auto& colour = ds < dp ? sphereColour : planeColour;
    onSphere += ds < dp;
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(c[3 * i + k], colour[k] / 255.0f, 1.5f / 255.0f) << i;
  }
  EXPECT_GT(onSphere, 1000);

  // Every directed edge of the sphere once and its reverse once; the plane's edges too,
  // except at the block's sides.
  std::map<std::pair<int, int>, int> directed;
  const std::int32_t* f = mesh.GetFaces();
  const float hi = 50 * kVoxel;
  // Only x and y are tested, because the plane is cut off at the block's sides and its edges there
  // have no partner. The sphere spans 2.5 to 7.5 and lies wholly inside.
  auto interior = [&](int i) {
    const float* q = v + 3 * i;
    return q[0] > kVoxel && q[0] < hi - kVoxel && q[1] > kVoxel && q[1] < hi - kVoxel;
  };
  int inward = 0, sphereFaces = 0;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    const int a = f[3 * t], b = f[3 * t + 1], cc = f[3 * t + 2];
    ++directed[{a, b}];
    ++directed[{b, cc}];
    ++directed[{cc, a}];
    const float* p0 = v + 3 * a;
    const float* p1 = v + 3 * b;
    const float* p2 = v + 3 * cc;
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // The cross product of two sides gives the direction the winding faces; its length does not
    // matter for the sign tests below.
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // The first vertex's height tells the surfaces apart, since the sphere never comes near the
    // plane.
    if (std::fabs(p0[2] - s.planeZ) < 0.1f) {
      EXPECT_GE(n[2], 0.0f) << t;  // the plane faces +z, like its points' normals
    } else {
      ++sphereFaces;
      // Triangles whose corners meet at a grid corner have no area and no direction.
      inward += n[0] * (p0[0] - s.centre[0]) + n[1] * (p0[1] - s.centre[1]) + n[2] * (p0[2] - s.centre[2]) < 0;
    }
  }
  EXPECT_GT(sphereFaces, 1000);
  EXPECT_EQ(inward, 0);
  for (const auto& [edge, count] : directed) {
    if (!interior(edge.first) || !interior(edge.second)) continue;
    // Neighbouring triangles with the same orientation run along their shared edge in opposite
    // directions. A count of 2 would mean a flipped or repeated triangle, and a missing reverse
    // would mean a hole.
    ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
    const auto reverse = directed.find({edge.second, edge.first});
    ASSERT_TRUE(reverse != directed.end() && reverse->second == 1) << edge.first << "-" << edge.second;
  }

  // The cell lists hold the polygonised cubes.
  std::size_t cells = 0;
  for (const auto& list : grid.GetCellLists()) cells += list.size();
  // A cube gives at most five triangles in marching cubes, so the lists must hold at least a fifth
  // as many cells as there are faces.
  EXPECT_GT(cells, static_cast<std::size_t>(mesh.GetFaceCount()) / 5);
}

TEST(OccGrid, ExtractionIsTheSameOnOneThreadAndOnSeveral) {
  const auto points = testing::SpherePoints({5, 5, 5}, 3.0f, 0.1f, {100, 110, 120});
  Mesh meshes[2];
  const int threads[2] = {1, 4};
  const int saved = omp_get_max_threads();
  for (int k = 0; k < 2; ++k) {
    // Set before the grid is made, so that set-up, integration and extraction all run under the
    // same thread count.
    omp_set_num_threads(threads[k]);
    OccGrid grid;
    InitLiveBlock(grid);
    grid.Integrate(points.data(), static_cast<std::int32_t>(points.size()));
    grid.ExtractSurface(meshes[k]);
  }
  // Restored before the assertions, since a failing ASSERT returns from the test at once.
  omp_set_num_threads(saved);
  ASSERT_GT(meshes[0].GetFaceCount(), 0);
  // Vertices are compared in order and exactly, so their numbering must not depend on the threads.
  // The triangles can only be compared by index because of that.
  ASSERT_EQ(meshes[0].GetVertexCount(), meshes[1].GetVertexCount());
  for (std::int32_t i = 0; i < 3 * meshes[0].GetVertexCount(); ++i)
    ASSERT_EQ(meshes[0].GetVertices()[i], meshes[1].GetVertices()[i]);
  // Triangle order follows the threads; the set of triangles does not.
  auto faces = [](const Mesh& m) {
    // A multiset keeps repeats, so a triangle made twice in only one of the meshes would still
    // show up.
    std::multiset<std::array<int, 3>> out;
    for (std::int32_t t = 0; t < m.GetFaceCount(); ++t)
      out.insert({m.GetFaces()[3 * t], m.GetFaces()[3 * t + 1], m.GetFaces()[3 * t + 2]});
    return out;
  };
  EXPECT_EQ(faces(meshes[0]), faces(meshes[1]));
}

}  // namespace
}  // namespace quarra
