#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/features/FeatureFPFH.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "platform/Os.h"

namespace quarra {
namespace {

PtCloudParameters Fine() {
  PtCloudParameters p;
  p.pointSpacing = 0.001f;
  return p;
}

// A plane's neighbours all see angle features 0: each block's whole mass in its middle.
TEST(FpfhDescriptor, PlanePutsEachBlockInItsMiddleBin) {
  FeatureCloud cloud(testing::GradeParameters(0));
  for (int i = -20; i <= 20; ++i)
    for (int j = -20; j <= 20; ++j) cloud.Insert(Point(i * 0.25f, j * 0.25f, 0.0f, 0, 0, 1));
  ASSERT_TRUE(cloud.ComputeFeatures());
  std::vector<FeatureFPFH*> features;
  cloud.GetFeatures(features);
  ASSERT_GT(features.size(), 50u);
  for (const FeatureFPFH* f : features) {
    EXPECT_FALSE(f->pending);
    for (int b = 0; b < kFpfhBins; ++b)
      EXPECT_FLOAT_EQ(f->histogram[b], (b == 5 || b == 16 || b == 27) ? 1.0f : 0.0f) << b;
    EXPECT_GT(f->histogramSums[0], 0.0f);  // the weighted total before normalisation
  }
  // A second call has nothing pending and changes nothing.
  const std::vector<float> before(features[0]->histogram, features[0]->histogram + kFpfhBins);
  EXPECT_TRUE(cloud.ComputeFeatures());
  EXPECT_EQ(std::vector<float>(features[0]->histogram, features[0]->histogram + kFpfhBins), before);
}

// The descriptors equal, bit for bit, those of one octree radius search per distinct
// neighbour: on a curved sheet (neighbourhoods below the search's cap) and in a filled
// block whose neighbourhoods exceed the cap (the octree's choice is kept there).
void ExpectComputeFeaturesEqualsOneOctreeSearchPerNeighbour() {
  std::vector<Point> points;
  for (int i = -30; i <= 30; ++i)
    for (int j = -30; j <= 30; ++j) {
      const float x = i * 0.23f, y = j * 0.23f;
      const float gx = 0.5f * std::cos(0.5f * x) * std::cos(0.4f * y), gy = -0.4f * std::sin(0.5f * x) * std::sin(0.4f * y);
      const float l = std::sqrt(gx * gx + gy * gy + 1);
      points.emplace_back(x, y, std::sin(0.5f * x) * std::cos(0.4f * y), -gx / l, -gy / l, 1 / l);
    }
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      for (int k = 0; k < 20; ++k) points.emplace_back(20 + i * 0.23f, j * 0.23f, k * 0.23f, 0, 0.6f, 0.8f);
  const FeatureCloudParameters parameters = testing::GradeParameters(0);
  FeatureCloud fast(parameters), reference(parameters);
  for (const Point& p : points) {
    fast.Insert(p);
    reference.Insert(p);
  }
  ASSERT_TRUE(fast.ComputeFeatures());
  std::vector<FeatureFPFH*> computed, expected;
  fast.GetFeatures(computed);
  reference.GetFeatures(expected);
  ASSERT_EQ(computed.size(), expected.size());
  const float radius = parameters.featureRadius;
  int capped = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    OctreeQuery query;
    query.centre = *expected[i];
    query.mode = 1;
    query.radius = radius;
    query.squaredRadius = radius * radius;
    ASSERT_TRUE(reference.PointCloud().Search(query));
    std::vector<PointSpfh> entries(static_cast<std::size_t>(std::min(query.count, kOctreeMaxFound)));
    std::vector<PointSpfh*> neighbours;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      entries[k].point = *query.found[k];
      OctreeQuery inner;
      inner.centre = entries[k].point;
      inner.mode = 1;
      inner.radius = radius;
      inner.squaredRadius = radius * radius;
      reference.PointCloud().Search(inner);
      capped += inner.count >= kOctreeMaxFound;
      ComputeSpfh(entries[k], reference.PointCloud(), radius);
      neighbours.push_back(&entries[k]);
    }
    expected[i]->ComputeFeature(neighbours);
    for (int b = 0; b < kFpfhBins; ++b) ASSERT_EQ(computed[i]->histogram[b], expected[i]->histogram[b]) << i << " " << b;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(computed[i]->histogramSums[k], expected[i]->histogramSums[k]);
  }
  EXPECT_GT(capped, 0);
}

// With the scalar kernels and, where the processor has them, the AVX ones.
TEST(FpfhDescriptor, ComputeFeaturesEqualsOneOctreeSearchPerNeighbour) {
  os::OverrideCpuFeaturesForTesting(0);
  {
    SCOPED_TRACE("scalar");
    ExpectComputeFeaturesEqualsOneOctreeSearchPerNeighbour();
  }
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
  if (__builtin_cpu_supports("avx")) ExpectComputeFeaturesEqualsOneOctreeSearchPerNeighbour();
}

// The angle bin, scalar and eight at a time, must be the float expression's bin
// exactly, for any input: random directions at scales from tiny to huge, directions
// within a few float steps of every bin edge (where only the float expression
// decides), zeros of both signs on both axes, and values that are not finite.
TEST(FpfhDescriptor, AngleBinEqualsTheFloatExpression) {
  auto expected = [](float y, float x) {
    const float scaled = (std::atan2(y, x) * 0.31830996f + 1.0f) * 5.5f;
    return !(scaled > 0.0f) ? 0 : scaled >= 10.0f ? 10 : static_cast<int>(scaled);
  };
  std::vector<std::array<float, 2>> cases;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (float scale : {1e-30f, 1e-6f, 1.0f, 1e6f, 1e30f})
    for (int i = 0; i < 200000; ++i) cases.push_back({unit(random) * scale, unit(random) * scale});
  for (int k = 0; k <= 11; ++k) {
    const double edge = (k / 5.5 - 1.0) * 3.141592653589793;
    for (int step = -400; step <= 400; ++step) {
      float a = static_cast<float>(edge);
      for (int n = 0; n < std::abs(step); ++n) a = std::nextafter(a, step < 0 ? -4.0f : 4.0f);
      for (float r : {1e-3f, 1.0f, 7.0f}) cases.push_back({r * std::sin(a), r * std::cos(a)});
    }
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float y : {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan})
    for (float x : {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, inf, -inf, nan}) cases.push_back({y, x});
  int wrong = 0;
  for (const auto& c : cases) wrong += AngleBin(c[0], c[1]) != expected(c[0], c[1]);
  EXPECT_EQ(wrong, 0) << cases.size() << " cases";
  // The vector path eight at a time: its single-precision estimate must hand every
  // case near an edge to the scalar form. The last group repeats the first cases.
  if (!__builtin_cpu_supports("avx2")) return;
  int wrongEight = 0;
  for (std::size_t i = 0; i < cases.size(); i += 8) {
    float y[8], x[8];
    int bins[8];
    for (std::size_t k = 0; k < 8; ++k) {
      const auto& c = cases[(i + k) % cases.size()];
      y[k] = c[0], x[k] = c[1];
    }
    AngleBinEight(y, x, bins);
    for (int k = 0; k < 8; ++k) wrongEight += bins[k] != expected(y[k], x[k]);
  }
  EXPECT_EQ(wrongEight, 0) << cases.size() << " cases";
}

// One neighbour along x with equal (zero) angles to the line: the second normal is u.
// Its f2 of +1 gives index 11, clamped to 10; -1 lands in the block's first bin. The
// point itself is found at distance 0: it counts in m (increment 1/2) and adds nothing.
TEST(FpfhDescriptor, SpfhBinsClampAndCountCoincidentPoints) {
  struct Case {
    float neighbourNy;
    int f2Bin;
  };
  for (const Case c : {Case{1.0f, 21}, Case{-1.0f, 11}}) {
    SCOPED_TRACE(c.f2Bin);
    PtCloud cloud(Fine());
    const Point e(0, 0, 0, 0, 0, 1);
    cloud.Insert(e);
    cloud.Insert(Point(1, 0, 0, 0, c.neighbourNy, 0));
    PointSpfh entry{e, {}};
    ComputeSpfh(entry, cloud, 2.0f);
    for (int b = 0; b < kFpfhBins; ++b)
      EXPECT_FLOAT_EQ(entry.spfh[b], (b == 5 || b == c.f2Bin || b == 27) ? 0.5f : 0.0f) << b;
  }
}

// The vector form of the pair loop against the scalar one, bit for bit: random
// neighbourhoods of unit and unnormalised normals, neighbour counts that leave every
// remainder of eight, and lanes that must take the scalar angle: the entry itself
// (skipped), normals that make the angle 0 / 0 or +-pi, mirror pairs with |a| = |b|,
// zero and not-a-number normals, and bin edges hit through exact quarter turns.
TEST(FpfhDescriptor, VectorPairLoopEqualsTheScalarOne) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto unit = [&] {
    float v[3] = {u(rng), u(rng), u(rng)};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-12f;
    return std::array<float, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  auto spfh = [](const PointSpfh& entry, const std::vector<Point>& points, int features) {
    os::OverrideCpuFeaturesForTesting(features);
    std::vector<const Point*> refs;
    for (const Point& p : points) refs.push_back(&p);
    PointSpfh out = entry;
    ComputeSpfh(out, refs.data(), static_cast<int>(refs.size()));
    return out.spfh;
  };
  for (int round = 0; round < 400; ++round) {
    const auto ne = unit();
    const Point e(u(rng), u(rng), u(rng), ne[0], ne[1], ne[2]);
    std::vector<Point> points;
    const int count = round == 0 ? 1030 : 1 + round % 9 + (round % 3) * 40;
    for (int k = 0; k < count; ++k) {
      const auto n = unit();
      Point q(e.x + u(rng), e.y + u(rng), e.z + u(rng), n[0], n[1], n[2]);
      switch (k % 11) {
        case 0: q = e; break;                                              // the entry itself
        case 1: q.nx = e.nx, q.ny = e.ny, q.nz = e.nz; break;              // parallel normals
        case 2: q.nx = -e.nx, q.ny = -e.ny, q.nz = -e.nz; break;           // opposite normals
        case 3: q.nx = q.ny = q.nz = 0.0f; break;                          // zero normal
        case 4: q.nx = nan; break;
        case 5: q = Point(e.x + 1, e.y, e.z, 1, 0, 0); break;              // quarter turns
        case 6: q = Point(e.x, e.y + 0.5f, e.z, 0, -1, 0); break;
        case 7: q.nx = 2 * q.nx, q.ny = 3 * q.ny; break;                   // not unit
        default: break;
      }
      points.push_back(q);
    }
    PointSpfh entry{e, {}};
    if (round % 5 == 0) entry.point = Point(0, 0, 0, 1, 0, 0), points.push_back(Point(1, 0, 0, -1, 0, 0));
    const auto scalar = spfh(entry, points, 0);
    ASSERT_EQ(scalar, spfh(entry, points, 3)) << round;
  }
  // Angles within a few 1e-6 of every f1 bin edge: with ne = (c, 0, c) and q on the x
  // axis, u = ne and (y, x) = (c^2 (tz - tx), c (tx + tz)) for nq = (tx, 0, tz).
  const float c = 0.70710678f;
  const Point e(0, 0, 0, c, 0, c);
  std::vector<Point> edges;
  for (int k = 1; k <= 10; ++k)
    for (int step = -40; step <= 40; ++step) {
      const double theta = (k / 5.5 - 1.0) * 3.141592653589793 + step * 5e-8;
      const double x = 0.3 * std::cos(theta) / c, y = 0.3 * std::sin(theta) / (c * c);
      edges.push_back(Point(1, 0, 0, static_cast<float>((x - y) / 2), 0, static_cast<float>((x + y) / 2)));
    }
  const PointSpfh entry{e, {}};
  EXPECT_EQ(spfh(entry, edges, 0), spfh(entry, edges, 3));
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
}

// Tilted normals, hand-computed: e at the origin, q at (1, 0, 0), so s = (1, 0, 0),
// a = ne.x and b = nq.x. The larger |a| or |b| picks u; f1 and f2 come from the other
// normal seen in (u, v, w), f3 is a or -b. Bins are (f + 1) 5.5 truncated, f1 over pi;
// every scaled value lies at least 0.18 from a bin edge. A branch taken the other way
// or a feature of the wrong sign moves a bin in every row.
TEST(FpfhDescriptor, TiltedNormalsFallInTheirHandComputedBins) {
  struct Case {
    const char* name;
    std::array<float, 3> ne, nq;
    int f1Bin, f2Bin, f3Bin;  // 0..10, 11..21, 22..32
  };
  const float c40 = std::cos(40.0f * 3.14159265f / 180.0f), s40 = std::sin(40.0f * 3.14159265f / 180.0f);
  const Case cases[] = {
      // |a| = 0.5 > |b| = 0: u = ne. f1 = atan2(0.3317, 0.6634) = 0.4636 (6.312),
      // f2 = 0.5567 (8.562), f3 = a = 0.5 (8.25).
      {"|a| > |b|", {0.5f, 0.0f, 0.8660254f}, {0.0f, s40, c40}, 6, 19, 30},
      // The same pair swapped: u = nq, s reversed; f1 = -0.4636 (4.688),
      // f2 = -0.5567 (2.438), f3 = -b = -0.5 (2.75).
      {"|a| < |b|", {0.0f, s40, c40}, {0.5f, 0.0f, 0.8660254f}, 4, 13, 24},
      // (0.6, 0.3, 0.74) and (-0.2, -0.7, 0.68), normalised: a = 0.6007, b = -0.2008;
      // f1 = 1.0527 (7.343), f2 = -0.7256 (1.509), f3 = 0.6007 (8.804).
      {"both tilted, u = ne", {0.6f, 0.3f, 0.74f}, {-0.2f, -0.7f, 0.68f}, 7, 12, 30},
      // (-0.3, 0.5, 0.81) and (0.7, 0.2, 0.68): a = -0.3006, b = 0.7027; f1 = -0.9440
      // (3.847), f2 = -0.1790 (4.515), f3 = -0.7027 (1.635).
      {"both tilted, u = nq", {-0.3f, 0.5f, 0.81f}, {0.7f, 0.2f, 0.68f}, 3, 15, 23},
      // (0.9, -0.4, 0.2) and (-0.1, 0.35, 0.93): a = 0.8955; f1 = 2.1949 (9.343),
      // f2 = 0.4404 (7.922), f3 = 0.8955 (10.425, bin 10).
      {"steep", {0.9f, -0.4f, 0.2f}, {-0.1f, 0.35f, 0.93f}, 9, 18, 32},
  };
  const auto unit = [](std::array<float, 3> n) {
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::array<float, 3>{n[0] / l, n[1] / l, n[2] / l};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ne = unit(c.ne), nq = unit(c.nq);
    PtCloud cloud(Fine());
    const Point e(0, 0, 0, ne[0], ne[1], ne[2]);
    cloud.Insert(e);
    cloud.Insert(Point(1, 0, 0, nq[0], nq[1], nq[2]));
    PointSpfh entry{e, {}};
    ComputeSpfh(entry, cloud, 2.0f);
    // Two points found (e itself adds nothing): each bin of q holds 1/2.
    for (int b = 0; b < kFpfhBins; ++b)
      EXPECT_FLOAT_EQ(entry.spfh[b], (b == c.f1Bin || b == c.f2Bin || b == c.f3Bin) ? 0.5f : 0.0f) << b;
  }
}

// More than 1024 points within the radius: only the first 1024 found count. Along a
// line the search finds them in x order; the first 1024 all fall in bin 16, the rest
// would land in bin 21.
TEST(FpfhDescriptor, SpfhUsesOnlyTheFirst1024Neighbours) {
  PtCloud cloud(Fine());
  for (int i = 0; i < 1500; ++i) cloud.Insert(Point(i * 0.01f, 0, 0, 0, i < 1024 ? 0.0f : 1.0f, i < 1024 ? 1.0f : 0.0f));
  PointSpfh entry{Point(-0.5f, 0, 0, 0, 0, 1), {}};
  ComputeSpfh(entry, cloud, 100.0f);
  EXPECT_FLOAT_EQ(entry.spfh[16], 1.0f);
  EXPECT_FLOAT_EQ(entry.spfh[21], 0.0f);
}

// Weight 1 up to 0.01, 0.01 / d beyond; sums keep the totals before normalisation.
TEST(FpfhDescriptor, NeighbourWeightsFallOffBeyondOneHundredth) {
  float row[kFpfhBins] = {};
  FeatureFPFH feature(Point(0, 0, 0));
  feature.histogram = row;
  PointSpfh near{Point(0.005f, 0, 0), {}};
  PointSpfh far{Point(0, 0.02f, 0), {}};
  near.spfh[0] = 1.0f;
  far.spfh[1] = 1.0f;
  feature.ComputeFeature({&near, &far});
  EXPECT_FALSE(feature.pending);
  EXPECT_FLOAT_EQ(feature.histogramSums[0], 1.5f);
  EXPECT_FLOAT_EQ(feature.histogramSums[1], 0.0f);
  EXPECT_FLOAT_EQ(row[0], 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(row[1], 0.5f / 1.5f);
  // No neighbours: all zero, yet computed.
  FeatureFPFH lonely(Point(0, 0, 0));
  float other[kFpfhBins];
  std::fill(std::begin(other), std::end(other), 7.0f);
  lonely.histogram = other;
  lonely.ComputeFeature({});
  EXPECT_FALSE(lonely.pending);
  for (float v : other) EXPECT_EQ(v, 0.0f);
}

// The vector form of the weighted sum against the scalar one, bit for bit: random
// rows, neighbours on both sides of the weight's 0.01 knee, counts of every parity.
TEST(FpfhDescriptor, VectorDescriptorSumEqualsTheScalarOne) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.03f, 0.03f), bin(0.0f, 1.0f);
  for (int count : {0, 1, 2, 7, 33, 180}) {
    std::vector<PointSpfh> entries(static_cast<std::size_t>(count));
    std::vector<PointSpfh*> neighbours;
    for (PointSpfh& e : entries) {
      e.point = Point(u(rng), u(rng), u(rng));
      for (float& v : e.spfh) v = bin(rng);
      neighbours.push_back(&e);
    }
    std::array<std::array<float, kFpfhBins>, 2> rows{};
    for (int features : {0, 1}) {
      os::OverrideCpuFeaturesForTesting(features);
      FeatureFPFH feature(Point(0.001f, -0.002f, 0.0f));
      feature.histogram = rows[static_cast<std::size_t>(features)].data();
      feature.ComputeFeature(neighbours);
    }
    EXPECT_EQ(rows[0], rows[1]) << count;
  }
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
}

TEST(FpfhDescriptor, RecordsWithoutRowAreRefusedWithAMessage) {
  testing::LogCapture log;
  FeatureFPFH loose(Point(0, 0, 0));
  loose.ComputeFeature({});
  const float values[kFpfhBins] = {}, sums[3] = {};
  loose.setHistogram(values, sums);
  EXPECT_TRUE(loose.pending);
  EXPECT_EQ(log.Count("invalid histogram buffer"), 2);
  EXPECT_EQ(loose.Distance(loose), 0.0f);
}

TEST(FpfhDescriptor, IndexedCloudRefusesToRecompute) {
  FeatureCloud cloud(testing::GradeParameters(0));
  testing::FillFeatureCloud(cloud, testing::BumpyField(5.0f, 0.2f));
  ASSERT_TRUE(cloud.HasIndex());
  std::vector<FeatureFPFH*> features;
  cloud.GetFeatures(features);
  features[0]->pending = true;
  features[0]->histogram[0] = 42.0f;
  EXPECT_FALSE(cloud.ComputeFeatures());
  EXPECT_EQ(features[0]->histogram[0], 42.0f);
  EXPECT_TRUE(features[0]->pending);
}

}  // namespace
}  // namespace quarra
