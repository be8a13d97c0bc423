/*
 * Tests the pressure map in stages and then as a whole: raw distances, bands and smoothing on a
 * few hand-placed points, raw distances of two spheres against a brute-force reference, then
 * Compute with its cache and its refusal of bad records. Raw runs only the distance stage, and the
 * smoothing tests feed raw values in directly, so a failure points to one stage. The cache and the
 * computation counter belong to the process, so the tests of Compute start with ClearCache and
 * compare counter readings instead of expecting fixed totals.
 */
#include <gtest/gtest.h>
#include <vtkDoubleArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/occlusion/PressureMap.h"
#include "engine/finishing/tests/support/MeshRecords.h"

namespace quarra {
namespace {

using testing::Grid;
using testing::MeshRecord;
using testing::Sphere;

// Points without cells are enough for the measured side: its distances and its smoothing read
// positions only.
vtkSmartPointer<vtkPolyData> PointsOnly(const std::vector<std::array<double, 3>>& xyz) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : xyz) points->InsertNextPoint(p.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  return poly;
}

std::vector<double> Raw(vtkPolyData* measured, const MeshRecord& other) {
  PressureMap map;
  auto out = vtkSmartPointer<vtkDoubleArray>::New();
  map.ComputeSignedDistances(measured, PressureMap::ToPolyData(other.record), out);
  EXPECT_STREQ(out->GetName(), "OcclusalMap");
  return std::vector<double>(out->GetPointer(0), out->GetPointer(0) + out->GetNumberOfTuples());
}

// Resets the record after the release, so it holds no pointer to arrays that were given back.
void FreeRecord(KXPointValue& r) {
  ReleaseHandedOutPointValues(r);
  r = KXPointValue{};
}

// Vertices far apart above (and below) a plane facing +z: no vertex has a neighbour
// within the smoothing radius, so every value is the raw one.
TEST(PressureMap, RawValuesFollowTheSideAndTheLimits) {
  const MeshRecord plane = Grid(21, 21, 1.0f, -10.0f, -10.0f, 0.0f);
  struct Row {
    double height, raw;
  };
  // All heights stay below the search radius of 2. A vertex beyond it would count as a miss and
  // leave the following ten rows unmeasured, whatever their heights.
  const std::vector<Row> rows = {
      {1.0, 1.0},                        // a gap of 1: measured
      {1.05, 1.05},                      // d2 = 1.1025 below the gap limit
      {1.1, PressureMap::kUnmeasured},   // d2 = 1.21 beyond it
      {0.05, 0.0875},                    // small gaps are compressed
      {-0.5, -0.05},                     // penetration, compressed the same way
      {-0.3, 0.0},                       // a penetration of 0.3 maps to 0
      {-1.4, -0.275},                    // d2 = 1.96 within the penetration limit
      {-1.5, PressureMap::kUnmeasured},  // d2 = 2.25 beyond it
  };
  std::vector<std::array<double, 3>> xyz;
  // The points are 1.7 apart in x, from -6 to 5.9 for the eighth row, and so stay over the plane.
  for (std::size_t i = 0; i < rows.size(); ++i) xyz.push_back({-6.0 + 1.7 * i, 0.3, rows[i].height});
  const std::vector<double> raw = Raw(PointsOnly(xyz), plane);
  // Fatal on a mismatch, because the loop below indexes raw by row.
  ASSERT_EQ(raw.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(raw[i], rows[i].raw, 1e-6) << "height " << rows[i].height;
}

TEST(PressureMap, AVertexWithoutPartnerLeavesTheNextTenUnmeasured) {
  const MeshRecord plane = Grid(11, 11, 1.0f, -5.0f, -5.0f, 0.0f);
  // Vertex 0 is out of reach, 1..10 would be measured but are skipped, 11 is measured.
  // Thirty vertices in all, so the second half (15..29) is searched on its own.
  std::vector<std::array<double, 3>> xyz = {{0.0, 0.0, 5.0}};
  // A height of 0.5 lies above the compression threshold of 0.1, so the raw value equals the
  // distance.
  for (int i = 1; i < 30; ++i) xyz.push_back({-4.0 + 0.25 * i, 0.0, 0.5});
  const std::vector<double> raw = Raw(PointsOnly(xyz), plane);
  // Compared exactly: skipped entries still hold the value the array was filled with.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(raw[i], PressureMap::kUnmeasured) << i;
  for (int i = 11; i < 30; ++i) EXPECT_NEAR(raw[i], 0.5, 1e-9) << i;
}

TEST(PressureMap, BandsSmoothedValues) {
  // The rows sit on and just beyond the range ends: 0.02 passes unchanged while 0.021 jumps to
  // 0.221. 0.3 shows the cap at 0.5, and 0.65 and 0.85 lie outside the ranges and stay as they
  // are.
  const std::vector<std::pair<double, double>> rows = {
      {0.02, 0.02}, {0.021, 0.221}, {0.1, 0.3},  {0.2, 0.45}, {0.3, 0.5},  {0.45, 0.5},  {0.46, 0.7},
      {0.6, 0.7},   {0.65, 0.65},   {0.7, 0.7},  {0.75, 0.9}, {0.8, 0.9},  {0.85, 0.85}, {-0.3, -0.3}};
  for (const auto& [g, banded] : rows) EXPECT_NEAR(PressureMap::Band(g), banded, 1e-12) << g;
}

TEST(PressureMap, UnmeasuredNeighboursTakePartInTheSmoothing) {
  // A measured 0.5 with an unmeasured neighbour 0.3 away: the 100 of the neighbour
  // enters the weighted mean, which is then multiplied by the vertex's own value.
  vtkSmartPointer<vtkPolyData> poly = PointsOnly({{0.0, 0.0, 0.0}, {0.3, 0.0, 0.0}});
  const double raw[2] = {0.5, PressureMap::kUnmeasured};
  PressureMap map;
  KXPointValue out{};
  ASSERT_TRUE(map.ComputePressureMap(poly, raw, &out));
  // Only vertex 0 is reported: the neighbour's own 100 is above 1, so it contributes to the mean
  // without getting an entry.
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.indices[0], 0);
  const double w = std::exp(-5.0 * 0.09);
  EXPECT_NEAR(out.values[0], (0.5 + w * 100.0) / (1.0 + w) * 0.5, 1e-4);
  // In numbers: w = exp(-0.45) is about 0.638, the mean about 39.2, and half of it about 19.6,
  // which lies above the banded ranges.
  EXPECT_NEAR(out.values[0], 19.6, 0.05);
  FreeRecord(out);
}

TEST(PressureMap, NegativeValuesAreReportedUnsmoothedAndLargeOnesNotAtAll) {
  vtkSmartPointer<vtkPolyData> poly = PointsOnly({{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}, {5, 0, 0}});
  // One value for each case: negative, smoothed, just above the reporting limit of 1, and exactly
  // on it, which is still reported.
  const double raw[4] = {-0.05, 0.5, 1.05, 1.0};
  PressureMap map;
  KXPointValue out{};
  ASSERT_TRUE(map.ComputePressureMap(poly, raw, &out));
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(out.indices[0], 0);
  EXPECT_FLOAT_EQ(out.values[0], -0.05f);
  // Vertex 1: neighbours 2 (1.05) and not 0 (negative), itself 0.5.
  EXPECT_EQ(out.indices[1], 1);
  // The neighbour is 0.1 away, so w is about 0.951 and the mean about 0.768. Times 0.5 this gives
  // 0.384, which the band caps at 0.5.
  const double w = std::exp(-5.0 * 0.01);
  EXPECT_NEAR(out.values[1], PressureMap::Band((0.5 + w * 1.05) / (1.0 + w) * 0.5), 1e-6);
  // Vertex 2 (above 1) is skipped; vertex 3 has no neighbour and keeps its raw value.
  EXPECT_EQ(out.indices[2], 3);
  EXPECT_FLOAT_EQ(out.values[2], 1.0f);
  FreeRecord(out);
}

// --- the whole computation against a serial reference ---------------------------

double PointTriangleDistance2(const double p[3], const double a[3], const double b[3], const double c[3]) {
  auto sub = [](const double* u, const double* v, double* w) {
    for (int k = 0; k < 3; ++k) w[k] = u[k] - v[k];
  };
  auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  double ab[3], ac[3], ap[3], q[3];
  sub(b, a, ab);
  sub(c, a, ac);
  sub(p, a, ap);
  // The dot products of the edges ab and ac with the vectors from each corner to p tell which part
  // of the triangle is closest: a corner, an edge or the inside. The cases are tested in turn, and
  // each later one relies on the earlier ones having returned.
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  // Squared distance from p to the point a + v * ab + w * ac.
  auto at = [&](double v, double w) {
    for (int k = 0; k < 3; ++k) q[k] = a[k] + v * ab[k] + w * ac[k];
    double d[3];
    sub(p, q, d);
    return dot(d, d);
  };
  if (d1 <= 0 && d2 <= 0) return at(0, 0);
  double bp[3];
  sub(p, b, bp);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(1, 0);
  const double vc = d1 * d4 - d3 * d2;
  // The closest point lies on edge ab, at the fraction d1 / (d1 - d3), where d1 - d3 is the
  // squared length of ab. With a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.5,-1,0), d1 is 0.5
  // and d3 is -0.5, so the point is (0.5,0,0) and the result 1.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  double cp[3];
  sub(p, c, cp);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(0, 1);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    // Edge bc: w is the fraction of the way from b to c, so the weights of b and c add up to 1.
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(1 - w, w);
  }
  // Inside: va, vb and vc are proportional to the weights of the corners and are scaled to add up
  // to 1. For p = (0.25,0.25,1) over the same triangle they are 0.5, 0.25 and 0.25, and the result
  // is 1.
  const double denom = 1.0 / (va + vb + vc);
  return at(vb * denom, vc * denom);
}

// Serial brute force over every triangle; the sign from the closest triangle's facing.
std::vector<double> ReferenceRaw(const MeshRecord& m, const MeshRecord& o) {
  const int n = m.record.vertex_count;
  std::vector<double> raw(n, PressureMap::kUnmeasured);
  auto vertex = [](const MeshRecord& r, int i, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = r.vertices[3 * i + k];
  };
  // Walks a range in the same order as the distance worker, because the skip after a miss makes
  // the result depend on that order.
  auto range = [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      double x[3];
      vertex(m, i, x);
      double best = std::numeric_limits<double>::max();
      int bestT = -1;
      for (int t = 0; t < o.record.face_count; ++t) {
        double a[3], b[3], c[3];
        vertex(o, o.faces[3 * t], a);
        vertex(o, o.faces[3 * t + 1], b);
        vertex(o, o.faces[3 * t + 2], c);
        const double d2 = PointTriangleDistance2(x, a, b, c);
        // Strictly less, so of several equally close triangles the first one is kept.
        if (d2 < best) best = d2, bestT = t;
      }
      // The square of the search radius of 2, since best is a squared distance.
      if (best > 4.0) {
        i += PressureMap::kSkipAfterMiss;
        continue;
      }
      double a[3], b[3], c[3];
      vertex(o, o.faces[3 * bestT], a);
      vertex(o, o.faces[3 * bestT + 1], b);
      vertex(o, o.faces[3 * bestT + 2], c);
      const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // Left unnormalised, because only the sign of the product below is used.
      const double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      // Corner a can stand in for the closest point: both lie in the triangle's plane, so the
      // product with the normal is the same.
      const double side = nrm[0] * (x[0] - a[0]) + nrm[1] * (x[1] - a[1]) + nrm[2] * (x[2] - a[2]);
      raw[i] = PressureMap::RawValue(best, side >= 0.0);
    }
  };
  // The same split as in ComputeSignedDistances. One pass over all vertices could carry a skip
  // across the middle and leave other vertices unmeasured.
  range(0, n / 2);
  range(n / 2, n);
  return raw;
}

// The parameter is the segment count of the first sphere; the second gets two more, so the two
// meshes are divided differently.
class PressureMapSpheres : public ::testing::TestWithParam<int> {};

TEST_P(PressureMapSpheres, RawValuesMatchABruteForceReference) {
  const int segments = GetParam();
  // Two noisy spheres that overlap by about 0.8: gaps and penetrations of all sizes.
  const MeshRecord a = Sphere(0.0f, 0.0f, 0.0f, 5.0f, 24, segments, 0.004f);
  const MeshRecord b = Sphere(9.2f, 0.3f, 0.2f, 5.0f, 26, segments + 2, 0.004f);
  const std::vector<double> expected = ReferenceRaw(a, b);
  const std::vector<double> raw = Raw(PressureMap::ToPolyData(a.record), b);
  ASSERT_EQ(raw.size(), expected.size());
  int measured = 0, negative = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_NEAR(raw[i], expected[i], 1e-5) << "vertex " << i;
    measured += expected[i] != PressureMap::kUnmeasured;
    negative += expected[i] < 0;
  }
  // Guards against an empty comparison: two meshes out of reach of each other would match
  // everywhere with 100. A negative value needs a penetration deeper than 0.3.
  EXPECT_GT(measured, 20);
  EXPECT_GT(negative, 5);
}

// Odd and even vertex counts (2 + 23 segments... per ring).
INSTANTIATE_TEST_SUITE_P(VertexCounts, PressureMapSpheres, ::testing::Values(40, 41));

// --- Compute: records and the cache ----------------------------------------------

struct Jaws {
  // The lower patch spans -3 to 3 and the upper -2 to 2, so each upper vertex has its closest
  // point straight below it and the border of the lower patch does not matter.
  MeshRecord lower = Grid(31, 31, 0.2f, -3.0f, -3.0f, 0.0f);              // faces up
  MeshRecord upper = Grid(21, 21, 0.2f, -2.0f, -2.0f, 0.4f, /*down*/ true);  // faces the lower jaw
};

TEST(PressureMap, OpposingPatchesReportTheirGap) {
  // Drops a result that another test in the same process may have stored.
  PressureMap::ClearCache();
  Jaws jaws;
  PressureMap map;
  KXPointValue first{}, second{};
  ASSERT_TRUE(map.Compute(jaws.lower.get(), jaws.upper.get(), &first, &second));
  ASSERT_GT(second.count, 0);
  // Every upper vertex is 0.4 above the lower patch: raw 0.4, smoothed over equal
  // neighbours to 0.4 × 0.4 = 0.16, banded to 0.41.
  EXPECT_EQ(second.count, jaws.upper.record.vertex_count);
  for (int k = 0; k < second.count; ++k) EXPECT_NEAR(second.values[k], 0.41f, 1e-5) << k;
  // Vertices are visited in index order and skipped ones leave no entry, so the indices ascend.
  EXPECT_TRUE(std::is_sorted(first.indices, first.indices + first.count));
  FreeRecord(first);
  FreeRecord(second);
}

TEST(PressureMap, TheCacheAnswersOnlyForTheSameMeshes) {
  PressureMap::ClearCache();
  Jaws jaws;
  PressureMap map;
  KXPointValue first{}, second{};
  ASSERT_TRUE(map.Compute(jaws.lower.get(), jaws.upper.get(), &first, &second));
  // Copied, because the next Compute replaces the arrays in the same records.
  const std::vector<float> values(second.values, second.values + second.count);
  std::uint64_t computed = PressureMap::ComputationCount();

  // The same meshes again: the stored result, nothing computed.
  ASSERT_TRUE(map.Compute(jaws.lower.get(), jaws.upper.get(), &first, &second));
  EXPECT_EQ(PressureMap::ComputationCount(), computed);
  EXPECT_EQ(std::vector<float>(second.values, second.values + second.count), values);

  // A failed call (jaws far apart) returns false and keeps the cache.
  MeshRecord far = jaws.upper;
  far.Translate(0.0f, 0.0f, 30.0f);
  KXPointValue farFirst{}, farSecond{};
  EXPECT_FALSE(map.Compute(jaws.lower.get(), far.get(), &farFirst, &farSecond));
  // No vertex comes within reach, so the records are filled with zero entries, which Compute
  // reports as false.
  EXPECT_EQ(farFirst.count, 0);
  EXPECT_EQ(farSecond.count, 0);
  // Read again, because the failed call also ran a computation and raised the counter.
  computed = PressureMap::ComputationCount();
  ASSERT_TRUE(map.Compute(jaws.lower.get(), jaws.upper.get(), &first, &second));
  EXPECT_EQ(PressureMap::ComputationCount(), computed);

  // The upper jaw moved by 0.3 with the same counts: computed afresh, equal to a cold call.
  MeshRecord moved = jaws.upper;
  moved.Translate(0.0f, 0.0f, 0.3f);
  ASSERT_TRUE(map.Compute(jaws.lower.get(), moved.get(), &first, &second));
  // One computation covers both meshes, so the counter rises by one and not by two.
  EXPECT_EQ(PressureMap::ComputationCount(), computed + 1);
  const std::vector<float> warm(second.values, second.values + second.count);
  PressureMap::ClearCache();
  KXPointValue coldFirst{}, coldSecond{};
  ASSERT_TRUE(map.Compute(jaws.lower.get(), moved.get(), &coldFirst, &coldSecond));
  // Compared exactly: a cold call on the same input has to repeat the same floats.
  EXPECT_EQ(warm, std::vector<float>(coldSecond.values, coldSecond.values + coldSecond.count));
  // The gap is now 0.7, which scales to 0.49 and is banded to 0.7 instead of 0.41.
  EXPECT_NE(warm, values);
  for (KXPointValue* r : {&first, &second, &farFirst, &farSecond, &coldFirst, &coldSecond}) FreeRecord(*r);
}

TEST(PressureMap, UnreadableRecordsAreRefusedUntouched) {
  PressureMap::ClearCache();
  Jaws jaws;
  auto nanVertex = jaws.upper;
  nanVertex.vertices[4] = std::numeric_limits<float>::quiet_NaN();
  auto cornerHigh = jaws.upper;
  // An index equal to the vertex count is the first one out of range.
  cornerHigh.faces[5] = cornerHigh.record.vertex_count;
  auto cornerLow = jaws.upper;
  cornerLow.faces[0] = -1;
  auto negative = jaws.upper;
  negative.record.vertex_count = -3;
  auto noVertices = jaws.upper;
  noVertices.record.vertices = nullptr;
  auto noFaces = jaws.upper;
  noFaces.record.faces = nullptr;
  for (const MeshRecord* bad : {&nanVertex, &cornerHigh, &cornerLow, &negative, &noVertices, &noFaces}) {
    testing::LogCapture log;
    int sentinel = 7;
    // The index pointer leads to a local variable and the counts are arbitrary, so a release or an
    // overwrite by a refused call would show up.
    KXPointValue first{5, &sentinel, nullptr}, second{6, nullptr, nullptr};
    PressureMap map;
    EXPECT_FALSE(map.Compute(jaws.lower.get(), bad->get(), &first, &second));
    EXPECT_EQ(first.count, 5);
    EXPECT_EQ(first.indices, &sentinel);
    EXPECT_EQ(second.count, 6);
    // One line for each refusal: the check stops at the first problem it finds.
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  PressureMap map;
  KXPointValue first{};
  // A missing result record is refused before the meshes are looked at.
  EXPECT_FALSE(map.Compute(jaws.lower.get(), jaws.upper.get(), &first, nullptr));
  // Passing one record for both results does no harm here, since the null mesh is refused before
  // anything is written.
  EXPECT_FALSE(map.Compute(nullptr, jaws.upper.get(), &first, &first));
  EXPECT_EQ(first.count, 0);
}

}  // namespace
}  // namespace quarra
