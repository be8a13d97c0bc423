/*
 * Checks how a meshing point set is filled, thinned on a voxel grid, measured, exported and read
 * back as a stream. Small sets are written out by hand as one record per point and converted to
 * the set's parallel arrays, with colours often serving as labels that show which input ended up
 * where. Larger sets come from a seeded generator. Where a set must stay unchanged, or two runs
 * must agree, the arrays are compared byte by byte, not within a tolerance. Expected log messages
 * are counted through a capture that has to exist before the call under test.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/refine/input/PointCloudStream.h"

namespace quarra {
namespace {

// One point as a test writes it. The braces in the tests are positional, so the field order here
// decides what each number means: position, normal, colour, weight.
struct Sample {
  float x, y, z, nx, ny, nz;
  std::uint8_t r, g, b;
  float w;
};

// Appends six floats, three colour bytes and one weight per sample, so index i of the samples is
// found at points[6 * i], colors[3 * i] and weights[i].
MeshingPoints Make(const std::vector<Sample>& samples) {
  MeshingPoints set;
  for (const Sample& s : samples) {
    set.points.insert(set.points.end(), {s.x, s.y, s.z, s.nx, s.ny, s.nz});
    set.colors.insert(set.colors.end(), {s.r, s.g, s.b});
    set.weights.push_back(s.w);
  }
  return set;
}

// Bitwise equality: the floats go through memcmp, so 0.0 and -0.0 differ while a NaN equals its
// own copy. The sizes are compared first, which keeps memcmp from reading past the shorter array.
bool SameArrays(const MeshingPoints& a, const MeshingPoints& b) {
  return a.points.size() == b.points.size() && a.colors == b.colors && a.weights.size() == b.weights.size() &&
         std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(float)) == 0 &&
         std::memcmp(a.weights.data(), b.weights.data(), a.weights.size() * sizeof(float)) == 0;
}

// The same seed gives the same set within one build, since the calls inside the braces run left to
// right. Weights start at 0.1, so no sample has weight zero.
MeshingPoints RandomSet(int n, float extent, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-extent, extent), unit(-1.0f, 1.0f), weight(0.1f, 3.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<Sample> samples;
  for (int i = 0; i < n; ++i) {
    samples.push_back({coordinate(random), coordinate(random), coordinate(random), unit(random), unit(random),
                       unit(random), static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                       static_cast<std::uint8_t>(byte(random)), weight(random)});
  }
  return Make(samples);
}

TEST(VoxelDownsample, LeavesTheSetAloneForNoPointsOrATinyEdge) {
  MeshingPoints empty;
  empty.VoxelDownsample(0.05f);
  EXPECT_EQ(empty.Size(), 0);
  const MeshingPoints original = RandomSet(50, 1.0f, 1);
  // An edge has to be more than just positive: 1e-7 is treated like zero and a negative edge.
  for (float edge : {0.0f, 1e-7f, -1.0f}) {
    MeshingPoints set = original;
    set.VoxelDownsample(edge);
    EXPECT_TRUE(SameArrays(set, original)) << edge;
  }
}

// With weights 1 and 3, x is (0.1 * 1 + 0.3 * 3) / 4 = 0.25. The weighted normals add up to (1, 3,
// 0), which is then brought to unit length, and the merged weight is the sum 4, not a mean.
TEST(VoxelDownsample, OneCellGivesTheWeightedMean) {
  MeshingPoints set = Make({{0.1f, 0.2f, 0.3f, 1, 0, 0, 10, 20, 30, 1.0f}, {0.3f, 0.6f, 0.9f, 0, 1, 0, 40, 50, 60, 3.0f}});
  set.VoxelDownsample(1.0f);
  ASSERT_EQ(set.Size(), 1);
  ASSERT_EQ(set.colors.size(), 3u);
  EXPECT_FLOAT_EQ(set.points[0], 0.25f);
  EXPECT_FLOAT_EQ(set.points[1], 0.5f);
  EXPECT_FLOAT_EQ(set.points[2], 0.75f);
  const float len = std::sqrt(1.0f + 9.0f);
  EXPECT_FLOAT_EQ(set.points[3], 1.0f / len);
  EXPECT_FLOAT_EQ(set.points[4], 3.0f / len);
  EXPECT_FLOAT_EQ(set.points[5], 0.0f);
  EXPECT_EQ(set.weights[0], 4.0f);
  EXPECT_EQ(set.colors, (std::vector<std::uint8_t>{32, 42, 52}));  // (10 + 120) / 4 = 32.5 -> 32
}

// Two edge cases of the merge. Normals that add up to zero must stay zero, as dividing by their
// length would give NaN. The red mean is 100 * 2 / 3 = 66.67 and is cut to 66, where rounding
// would give 67.
TEST(VoxelDownsample, OppositeNormalsCancelAndColoursTruncate) {
  MeshingPoints opposite = Make({{0.1f, 0.1f, 0.1f, 0, 0, 1, 0, 0, 0, 1.0f}, {0.2f, 0.1f, 0.1f, 0, 0, -1, 0, 0, 0, 1.0f}});
  opposite.VoxelDownsample(1.0f);
  ASSERT_EQ(opposite.Size(), 1);
  EXPECT_EQ(opposite.points[3], 0.0f);
  EXPECT_EQ(opposite.points[4], 0.0f);
  EXPECT_EQ(opposite.points[5], 0.0f);

  MeshingPoints colour = Make({{0.1f, 0.1f, 0.1f, 1, 0, 0, 100, 0, 0, 2.0f}, {0.2f, 0.1f, 0.1f, 1, 0, 0, 0, 0, 0, 1.0f}});
  colour.VoxelDownsample(1.0f);
  ASSERT_EQ(colour.Size(), 1);
  EXPECT_EQ(colour.colors, (std::vector<std::uint8_t>{66, 0, 0}));
  EXPECT_EQ(colour.weights[0], 3.0f);
}

// No two points share a cell, so only the order changes. The inputs lie in cells 4, 0, 1 and 2,
// and the output runs 0, 1, 2, 4, which as colours reads 1, 4, 2, 3.
TEST(VoxelDownsample, OutputFollowsCellOrder) {
  MeshingPoints set = Make({{2.5f, 0, 0, 1, 0, 0, 3, 3, 3, 1.0f},
                            {0.5f, 0, 0, 1, 0, 0, 1, 1, 1, 1.0f},
                            {0.5f, 1.5f, 0, 1, 0, 0, 4, 4, 4, 1.0f},
                            {1.5f, 0, 0, 1, 0, 0, 2, 2, 2, 1.0f}});
  set.VoxelDownsample(1.0f);
  ASSERT_EQ(set.Size(), 4);
  // cell = kx * 2 + ky: (0,0) (0,1) (1,0) (2,0)
  EXPECT_EQ(set.colors, (std::vector<std::uint8_t>{1, 1, 1, 4, 4, 4, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(set.points[0], 0.5f);
  EXPECT_EQ(set.points[6 * 3], 2.5f);
}

// The two points at 65535 are there to stretch the grid to 65536 cells in y and z; only then does
// a step of one in x move the cell number by 2^32.
TEST(VoxelDownsample, CellsTwoToThe32ApartStayApart) {
  // dim = 2 x 65536 x 65536: (1, 0, 0) is cell 2^32, which a key keeping only the low
  // 32 bits of the cell would merge with (0, 0, 0).
  MeshingPoints set = Make({{0, 0, 0, 1, 0, 0, 0, 0, 0, 1.0f},
                            {1, 0, 0, 1, 0, 0, 0, 0, 0, 1.0f},
                            {0, 65535, 0, 1, 0, 0, 0, 0, 0, 1.0f},
                            {0, 0, 65535, 1, 0, 0, 0, 0, 0, 1.0f}});
  set.VoxelDownsample(1.0f);
  ASSERT_EQ(set.Size(), 4);
  // Cell order: (0,0,0), (0,0,65535), (0,65535,0), (1,0,0).
  EXPECT_EQ(set.points[6 * 1 + 2], 65535.0f);
  // The y neighbour comes after the z neighbour because z varies fastest in the cell number: 65535
  // against 65535 * 65536.
  EXPECT_EQ(set.points[6 * 2 + 1], 65535.0f);
  EXPECT_EQ(set.points[6 * 3 + 0], 1.0f);
}

// Both grids are refused with a logged message and an unchanged set. The second is the narrow
// case: 2.2e6 cubed is about 1.06e19, between 2^63 (9.22e18) and 2^64 (1.84e19), so a check for
// 64-bit overflow alone would let it pass.
TEST(VoxelDownsample, AGridOfMoreThanTwoToThe63CellsIsLeftAlone) {
  const MeshingPoints original = Make({{0, 0, 0, 1, 0, 0, 0, 0, 0, 1.0f}, {1e7f, 1e7f, 1e7f, 1, 0, 0, 0, 0, 0, 1.0f}});
  MeshingPoints set = original;
  testing::LogCapture log;
  set.VoxelDownsample(1e-5f);  // 1e12 cells per axis
  EXPECT_TRUE(SameArrays(set, original));
  EXPECT_EQ(log.Count("more than 2^63 cells"), 1);

  // 2.2e6 cells per axis: the product fits 64 bits but is above 2^63.
  const MeshingPoints wide = Make({{0, 0, 0, 1, 0, 0, 0, 0, 0, 1.0f}, {2.2e6f, 2.2e6f, 2.2e6f, 1, 0, 0, 0, 0, 0, 1.0f}});
  set = wide;
  set.VoxelDownsample(1.0f);
  EXPECT_TRUE(SameArrays(set, wide));
  // The same capture spans both calls, so the count is cumulative: one message from each.
  EXPECT_EQ(log.Count("more than 2^63 cells"), 2);
}

// The result must not depend on how the work is divided: float sums change with the order of
// addition, so bitwise equality requires the points of a cell to be added in the same order for
// either thread count.
TEST(VoxelDownsample, OneAndEightThreadsAgreeBitForBit) {
  const MeshingPoints original = RandomSet(60000, 2.0f, 7);  // well above the parallel-sort threshold
  // The thread count is a setting that outlives this test, so it is saved here and put back before
  // the expectations run.
  const int threads = omp_get_max_threads();
  MeshingPoints one = original, eight = original;
  omp_set_num_threads(1);
  one.VoxelDownsample(0.05f);
  omp_set_num_threads(8);
  eight.VoxelDownsample(0.05f);
  omp_set_num_threads(threads);
  // The extent of 2 and the edge of 0.05 give about 80 cells per axis, few enough for some of the
  // 60000 points to share one.
  EXPECT_LT(one.Size(), original.Size());
  EXPECT_TRUE(SameArrays(one, eight));
  // The output arrays must not hold on to spare capacity after the set has shrunk.
  EXPECT_EQ(one.colors.capacity(), one.colors.size());
  // Weights add up, so no point is lost.
  double before = 0, after = 0;
  for (float w : original.weights) before += w;
  for (float w : one.weights) after += w;
  // The tolerance is relative because the merged weights are floats, rounded once more than the
  // originals.
  EXPECT_NEAR(before, after, 1e-3 * before);
}

// A catalog's views as the meshing input sees them, with the records it is handed.
class RecordedViews : public PointArraySource {
 public:
  explicit RecordedViews(std::vector<Sample> samples) : samples_(std::move(samples)) {}
  void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                         std::vector<float>& weights) override {
    // Built anew on each call and assigned, so whatever the caller's arrays held is replaced, not
    // appended to.
    const MeshingPoints set = Make(samples_);
    points = set.points;
    colors = set.colors;
    weights = set.weights;
  }

 private:
  std::vector<Sample> samples_;
};

// Each bad record has a single flaw, so a dropped check shows up as one extra survivor. Weight 0
// is finite but must go as well. The colours name the survivors: the first and the seventh.
TEST(MeshingPoints, CollectFromViewsDropsRecordsThatAreNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  RecordedViews views({{1, 0, 0, 0, 0, 1, 1, 1, 1, 1.0f},
                       {2, 0, 0, 0, 0, 1, 2, 2, 2, 0.0f},   // weight 0
                       {3, 0, 0, 0, 0, inf, 3, 3, 3, 1.0f}, // normal not finite
                       {4, 0, 0, 0, 0, 1, 4, 4, 4, nan},    // weight NaN
                       {nan, 0, 0, 0, 0, 1, 5, 5, 5, 1.0f}, // position NaN
                       {6, 0, 0, 0, 0, 1, 6, 6, 6, inf},    // weight infinite
                       {7, 0, 0, 0, 0, 1, 7, 7, 7, 2.0f}});
  MeshingPoints set = Make({{9, 9, 9, 0, 0, 1, 9, 9, 9, 1.0f}});  // emptied first
  testing::LogCapture log;
  set.CollectFromViews(&views);
  ASSERT_EQ(set.Size(), 2);
  EXPECT_EQ(set.colors, (std::vector<std::uint8_t>{1, 1, 1, 7, 7, 7}));
  EXPECT_EQ(set.weights, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(set.points[6], 7.0f);
  EXPECT_EQ(log.Count("dropped 5 of 7"), 1);

  // A null source is not an empty one: the set keeps its points instead of being emptied.
  MeshingPoints untouched = set;
  untouched.CollectFromViews(nullptr);
  EXPECT_TRUE(SameArrays(untouched, set));
}

TEST(MeshingPoints, BoundsAndCloudExport) {
  MeshingPoints set = Make({{1, -2, 3, 0, 0, 1, 10, 20, 30, 1.5f}, {-1, 4, 0.5f, 0, 1, 0, 40, 50, 60, 2.5f}});
  float bounds[6] = {7, 7, 7, 7, 7, 7};
  // An empty set has no bounds and must leave the caller's six values as they were; the sevens
  // would reveal a write.
  MeshingPoints().GetBounds(bounds);
  for (float b : bounds) EXPECT_EQ(b, 7.0f);
  set.GetBounds(bounds);
  // Minimum x, y, z first, then the maximum; each value is taken per axis, so a corner need not be
  // a point of the set.
  EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{-1, -2, 0.5f, 1, 4, 3}));

  PtCloud cloud(PointCloudParameters{});
  set.ExportToCloud(cloud);
  ASSERT_EQ(cloud.GetPointCount(), 2);
  bool found = false;
  // The point is looked up by its x, so the test does not depend on the cloud's order, and null
  // entries are skipped.
  for (Point* p : cloud.GetPoints()) {
    if (!p || p->x != -1.0f) continue;
    found = true;
    EXPECT_EQ(p->ny, 1.0f);
    EXPECT_EQ(p->red, 40);
    EXPECT_EQ(p->blue, 60);
    EXPECT_EQ(p->label, 0);
    EXPECT_EQ(p->weight, 2.5f);
  }
  EXPECT_TRUE(found);
}

// Asking twice past the end shows that the stream stays finished until it is rewound, not that it
// starts over by itself.
TEST(PointCloudStream, ReadsScaledNormalsUntilRewound) {
  MeshingPoints set = Make({{1, 2, 3, 0, 0, 1, 0, 0, 0, 2.0f}, {4, 5, 6, 1, 0, 0, 0, 0, 0, 0.5f}});
  PointCloudStream stream(set, nullptr);
  double p[3], n[3];
  ASSERT_TRUE(stream.NextPoint(p, n));
  EXPECT_EQ(p[2], 3.0);
  EXPECT_EQ(n[2], 2.0);
  ASSERT_TRUE(stream.NextPoint(p, n));
  EXPECT_EQ(p[0], 4.0);
  EXPECT_EQ(n[0], 0.5);
  // A marker no sample holds, to show whether a failed read writes to the buffer.
  p[0] = -1;
  EXPECT_FALSE(stream.NextPoint(p, n));
  EXPECT_FALSE(stream.NextPoint(p, n));
  EXPECT_EQ(p[0], -1.0);  // nothing written after the last point
  stream.Rewind();
  ASSERT_TRUE(stream.NextPoint(p, n));
  EXPECT_EQ(p[0], 1.0);
}

// A null list and an empty list must give the same answer, although only the null one is caught
// before the polygon test.
TEST(PointCloudStream, RegionTestNeedsARegionList) {
  MeshingPoints set;
  PolygonRegion3D square;
  square.polygon = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<PolygonRegion3D> regions{square};
  const double inside[3] = {5, 5, 0}, outside[3] = {20, 5, 0};
  EXPECT_FALSE(PointCloudStream(set, nullptr).IsInRegion(inside));
  EXPECT_TRUE(PointCloudStream(set, &regions).IsInRegion(inside));
  EXPECT_FALSE(PointCloudStream(set, &regions).IsInRegion(outside));
  const std::vector<PolygonRegion3D> none;
  EXPECT_FALSE(PointCloudStream(set, &none).IsInRegion(inside));
}

}  // namespace
}  // namespace quarra
