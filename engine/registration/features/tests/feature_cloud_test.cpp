/*
 * Exercises FeatureCloud through its public calls: the binary section it writes and reads, growth
 * of its descriptor rows, merging of points and clouds, and when its index exists. FillMixed
 * builds clouds that alternate set and pending descriptors, while Written and ReadBytes carry them
 * through byte buffers that tests can compare, patch or cut. The layout tests depend on exact
 * record sizes, so a change of format has to be followed here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace quarra {
namespace {

using Bytes = std::vector<unsigned char>;

// The feature records are the cloud's own blocks: the point cloud's editing calls must
// not reach them, not even through a base pointer.
template <class C>
concept EditsPoints = requires(C& cloud, Point* point, const Matrix4x4& pose, const DepthRemovalInput& input) {
  // Both calls must compile for the concept to hold, so a class that lacks either one already
  // fails it.
  cloud.Remove(point);
  cloud.RemoveByDepthImage(pose, input);
};
// The positive case proves that the concept can be met; otherwise a mistyped call would make the
// negative assertion pass for the wrong reason.
static_assert(EditsPoints<PtCloud>);
static_assert(!EditsPoints<FeatureCloud>);
static_assert(!std::is_convertible_v<FeatureCloud*, PtCloud*>);

// Bins rise by 0.01 from the seed, so Row(2) runs from 2.00 to 2.32 and rows of different whole
// seeds share no value.
std::vector<float> Row(float seed) {
  std::vector<float> v(kFpfhBins);
  for (int i = 0; i < kFpfhBins; ++i) v[i] = seed + 0.01f * i;
  return v;
}

// Features one per cell (spacing 1), every other one with a set descriptor.
void FillMixed(FeatureCloud& cloud, int count) {
  for (int i = 0; i < count; ++i) {
    // The step of 1.5 exceeds the cell size, so no two points merge. Blue and weight vary with i
    // so that mixed-up records would show.
    FeatureFPFH* f = cloud.Insert(Point(i * 1.5f, 0.25f, 0.5f, 0, 0, 1, 10, 20, static_cast<std::uint8_t>(i), 1.0f + i, -1));
    ASSERT_NE(f, nullptr);
    if (i % 2 == 0) {
      const std::vector<float> v = Row(static_cast<float>(i));
      const float sums[3] = {1.0f + i, 2.0f, 3.0f};
      f->setHistogram(v.data(), sums);
    }
  }
}

Bytes Written(const FeatureCloud& cloud) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(cloud.Write(f));
  // The stream position after writing is the section length, so it must be taken before the
  // rewind.
  Bytes out(static_cast<std::size_t>(std::ftell(f)));
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

// Takes the bytes by value because fmemopen wants a writable buffer, which must outlive the
// stream; the stream is closed before the copy dies.
bool ReadBytes(FeatureCloud& cloud, Bytes bytes) {
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  const bool ok = cloud.Read(f);
  std::fclose(f);
  return ok;
}

// Appends the value's memory as it is, in the byte order of the host.
template <typename T>
void Put(Bytes& b, T v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}

TEST(FeatureCloud, SectionRoundTripRestoresFeaturesAndPoints) {
  const FeatureCloudParameters params = testing::GradeParameters(0);
  FeatureCloud cloud(params);
  FillMixed(cloud, 6);
  cloud.BuildIndex();
  FeatureCloud back(params);
  ASSERT_TRUE(ReadBytes(back, Written(cloud)));
  // The source had an index, but reading does not bring one back; the caller has to build it.
  EXPECT_FALSE(back.HasIndex());
  std::vector<FeatureFPFH*> a, b;
  cloud.GetFeatures(a);
  back.GetFeatures(b);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(back.PointCloud().GetPointCount(), cloud.PointCloud().GetPointCount());
  // Rows follow the written (traversal) order; match by position.
  for (const FeatureFPFH* f : a) {
    // x identifies a feature because FillMixed gives each one a different x.
    const FeatureFPFH* g = nullptr;
    for (const FeatureFPFH* c : b)
      if (c->x == f->x) g = c;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->y, f->y);
    EXPECT_EQ(g->nz, f->nz);
    EXPECT_EQ(g->blue, f->blue);
    EXPECT_EQ(g->weight, f->weight);
    EXPECT_EQ(g->pending, f->pending);
    // Only set descriptors are compared, bit for bit; a pending feature has no meaningful bins.
    if (!f->pending) {
      EXPECT_EQ(0, std::memcmp(g->histogram, f->histogram, sizeof(float) * kFpfhBins));
      EXPECT_EQ(g->histogramSums[0], f->histogramSums[0]);
    }
  }
}

// The oldest layout carries 12 unused bytes after the colour of each record.
TEST(FeatureCloud, ReadsVersionZeroSections) {
  // Builds the section by hand: version, record count, the records, a zero byte, an empty point
  // cloud section and a last zero byte.
  Bytes b;
  Put<std::int32_t>(b, 0);
  Put<std::int32_t>(b, 2);
  for (int i = 0; i < 2; ++i) {
    for (float v : {2.0f * i, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f}) Put(b, v);
    b.insert(b.end(), {7, 8, 9});
    b.insert(b.end(), 12, 0xAB);
    Put(b, 2.5f);
    // This byte is the pending flag. 0 announces a descriptor of 33 bins and 3 sums, 1 means that
    // the next record follows directly.
    b.push_back(static_cast<unsigned char>(i == 0 ? 0 : 1));
    if (i == 0) {
      for (float v : Row(0.5f)) Put(b, v);
      for (float v : {4.0f, 5.0f, 6.0f}) Put(b, v);
    }
  }
  b.push_back(0);
  // The embedded point cloud section comes from PtCloud itself, so this test need not know its
  // layout.
  PtCloud empty(PtCloudParameters{});
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(empty.Write(f));
  const long n = std::ftell(f);
  std::rewind(f);
  Bytes section(static_cast<std::size_t>(n));
  ASSERT_EQ(std::fread(section.data(), 1, section.size(), f), section.size());
  std::fclose(f);
  b.insert(b.end(), section.begin(), section.end());
  b.push_back(0);

  FeatureCloud cloud(testing::GradeParameters(0));
  ASSERT_TRUE(ReadBytes(cloud, b));
  std::vector<FeatureFPFH*> features;
  cloud.GetFeatures(features);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0]->blue, 9);
  EXPECT_EQ(features[0]->weight, 2.5f);
  EXPECT_FALSE(features[0]->pending);
  EXPECT_EQ(features[0]->histogram[1], Row(0.5f)[1]);
  EXPECT_EQ(features[0]->histogramSums[2], 6.0f);
  EXPECT_TRUE(features[1]->pending);
  EXPECT_EQ(features[1]->x, 2.0f);
}

TEST(FeatureCloud, RefusesNewerOrMissingVersionsAndBadMarkers) {
  const FeatureCloudParameters params = testing::GradeParameters(0);
  FeatureCloud source(params);
  FillMixed(source, 3);
  const Bytes good = Written(source);
  {
    testing::LogCapture log;
    Bytes newer = good;
    // Patches the low byte of the little-endian version number.
    newer[0] = 2;
    FeatureCloud cloud(params);
    // One point inserted beforehand shows that a refused version leaves the existing content
    // alone.
    cloud.Insert(Point(0, 0, 0));
    EXPECT_FALSE(ReadBytes(cloud, newer));
    EXPECT_EQ(log.Count("The file is exported with newer feature cloud version 2 than current version 1"), 1);
    EXPECT_EQ(cloud.GetPointCount(), 1);
    EXPECT_EQ(cloud.PointCloud().GetPointCount(), 1);
    EXPECT_FALSE(ReadBytes(cloud, Bytes(3, 0)));  // no version at all
    EXPECT_EQ(cloud.GetPointCount(), 1);
  }
  {
    // The byte after the records must be 0; the features read before stay.
    Bytes marked = good;
    // 8 bytes of version and count, then 32 per record (24 for six floats, 3 colour, 4 weight, 1
    // flag). Features 0 and 2 add 144 bytes for 36 floats, so the marker sits at 8 + 352 + 32 =
    // 392.
    const std::size_t recordsEnd = 8 + 2 * (32 + 144) + 32;
    ASSERT_EQ(marked[recordsEnd], 0);
    marked[recordsEnd] = 1;
    FeatureCloud cloud(params);
    EXPECT_FALSE(ReadBytes(cloud, marked));
    EXPECT_EQ(cloud.GetPointCount(), 3);
    // Cut anywhere: false, never a crash.
    for (std::size_t cut = 0; cut < good.size(); cut += 7) {
      FeatureCloud partial(params);
      EXPECT_FALSE(ReadBytes(partial, Bytes(good.begin(), good.begin() + static_cast<long>(cut))));
    }
  }
}

TEST(FeatureCloud, GrowthKeepsEveryRow) {
  FeatureCloudParameters params = testing::GradeParameters(0);
  // Room for four features, so the fifth insertion forces the growth under test.
  params.featuresIni = 4;
  FeatureCloud cloud(params);
  std::vector<FeatureFPFH*> inserted;
  for (int i = 0; i < 5; ++i) {
    inserted.push_back(cloud.Insert(Point(3.0f * i, 0, 0)));
    const std::vector<float> v = Row(static_cast<float>(i));
    const float sums[3] = {};
    inserted.back()->setHistogram(v.data(), sums);
  }
  EXPECT_EQ(cloud.Capacity(), 8);
  std::vector<FeatureFPFH*> features;
  cloud.GetFeatures(features);
  // The records keep their addresses across the growth, so pointers handed out by Insert stay
  // valid.
  ASSERT_EQ(features, inserted);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(features[i]->histogram[kFpfhBins - 1], Row(static_cast<float>(i))[kFpfhBins - 1]);
    if (i > 0) {
      // Rows must remain adjacent, 33 floats apart, for the index to read them as one array.
      EXPECT_EQ(features[i]->histogram - features[i - 1]->histogram, kFpfhBins);
    }
  }
}

TEST(FeatureCloud, InsertIntoAnOccupiedCellMergesIntoItsFeature) {
  FeatureCloud cloud(testing::GradeParameters(0));
  FeatureFPFH* first = cloud.Insert(Point(0.2f, 0.2f, 0.2f));
  cloud.BuildIndex();
  ASSERT_TRUE(cloud.HasIndex());
  // Both x values fall into the same cell of size 1. The feature moves to the mean, (0.2 + 0.6) /
  // 2 = 0.4, with weight 2, while the point cloud keeps two points.
  FeatureFPFH* again = cloud.Insert(Point(0.6f, 0.2f, 0.2f));
  EXPECT_EQ(again, first);
  EXPECT_EQ(cloud.GetPointCount(), 1);
  EXPECT_EQ(cloud.PointCloud().GetPointCount(), 2);
  // Even an insertion that merges drops the index, so it has to be built again before searching.
  EXPECT_FALSE(cloud.HasIndex());
  EXPECT_FLOAT_EQ(first->x, 0.4f);
  EXPECT_FLOAT_EQ(first->weight, 2.0f);
  cloud.Clear();
  EXPECT_EQ(cloud.GetPointCount(), 0);
  // Building over an empty cloud leaves it without an index.
  cloud.BuildIndex();
  EXPECT_FALSE(cloud.HasIndex());
}

TEST(FeatureCloud, MergeTakesComputedFeaturesOfIndexedSourcesAsPending) {
  const FeatureCloudParameters params = testing::GradeParameters(0);
  const Matrix4x4 shift = testing::Motion(0.0f, {0, 0, 1}, {10.0f, 0, 0});
  FeatureCloud source(params);
  FillMixed(source, 4);  // features 0 and 2 computed
  {
    FeatureCloud target(params);
    target.Insert(source, shift);  // no index: points only
    EXPECT_EQ(target.GetPointCount(), 0);
    EXPECT_EQ(target.PointCloud().GetPointCount(), 4);
  }
  source.BuildIndex();
  FeatureCloud target(params);
  target.Insert(source, shift);
  std::vector<FeatureFPFH*> merged;
  target.GetFeatures(merged);
  ASSERT_EQ(merged.size(), 2u);
  for (const FeatureFPFH* f : merged) {
    EXPECT_TRUE(f->pending);
    // Features 0 and 2 lie at x = 0 and 3; the shift by 10 takes them to 10 and 13. The pending
    // features 1 and 3 are left out.
    EXPECT_TRUE(f->x == 10.0f || f->x == 13.0f) << f->x;
  }
  EXPECT_FALSE(target.HasIndex());
}

}  // namespace
}  // namespace quarra
