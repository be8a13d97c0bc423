/*
 * Drives the merging of points into a volumetric grid and the extraction of its surface as a mesh.
 * Points passed to Add wait as pending until a refresh integrates them, and integrated records
 * stay cached until a later Add trims them. The tests compare meshes and the pending, processed
 * and cached counts around these steps. The last one adds and refreshes from two threads and
 * expects the mesh of a single-threaded run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/VolumetricMerging.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace quarra {
namespace {

// A live-mesh block of 52 voxels a side at (0, 0, 0) with the start-up band.
VolumetricMergingParameters Block() {
  VolumetricMergingParameters p;
  p.dimensions[0] = p.dimensions[1] = p.dimensions[2] = 52;
  p.blockEdge = 10.0f;
  return p;
}

void AddAll(VolumetricMerging& merging, const std::vector<Point>& points) {
  for (const Point& p : points) merging.Add(p);
}

TEST(VolumetricMerging, RefreshIntegratesPendingPointsThenRepeatsTheSurface) {
  VolumetricMerging merging(Block());
  EXPECT_EQ(merging.Grid().GetDims()[0], 53);
  AddAll(merging, testing::SpherePoints({5, 5, 5}, 2.0f, 0.1f, {9, 8, 7}));
  EXPECT_GT(merging.PendingCount(), 0);
  Mesh first, second;
  ASSERT_TRUE(merging.RefreshSurface(first));
  EXPECT_EQ(merging.PendingCount(), 0);
  EXPECT_GT(first.GetFaceCount(), 100);
  // Nothing is pending now, so a second refresh has to give the same mesh again.
  ASSERT_TRUE(merging.RefreshSurface(second));
  EXPECT_TRUE(testing::SameMesh(first, second));
  Mesh current;
  merging.GetCurrentSurface(current);
  EXPECT_TRUE(testing::SameMesh(first, current));
  std::size_t cells = 0;
  for (const auto& list : merging.GetCellLists()) cells += list.size();
  EXPECT_GT(cells, 0u);
  // The coverage probes span the block edge.
  std::vector<PolygonRegion3D> regions(1);
  // The outline passes the block on three sides but stops at x = 9 of 10, which gives 2. Moving
  // both right-hand corners to 10.5 covers the block and gives 1.
  regions[0].polygon = {{-0.5f, -0.5f}, {9.0f, -0.5f}, {9.0f, 10.5f}, {-0.5f, 10.5f}};
  EXPECT_EQ(merging.ClassifyRegionCoverage(&regions), 2);
  regions[0].polygon[1].x = regions[0].polygon[2].x = 10.5f;
  EXPECT_EQ(merging.ClassifyRegionCoverage(&regions), 1);
  merging.SyncGpu();
  EXPECT_TRUE(testing::SameMesh(first, current));
}

TEST(VolumetricMerging, DirtyRefreshHandsOutTheSurfaceWithoutIntegrating) {
  VolumetricMerging merging(Block());
  AddAll(merging, testing::SpherePoints({5, 5, 5}, 2.0f, 0.1f, {9, 8, 7}));
  Mesh before;
  ASSERT_TRUE(merging.RefreshSurface(before));
  // The larger radius makes the surface grow once these points are integrated, so a dirty refresh
  // that integrated them would show up in the mesh comparison.
  const auto more = testing::SpherePoints({5, 5, 5}, 3.5f, 0.1f, {9, 8, 7});
  AddAll(merging, more);
  merging.MarkDirty();
  EXPECT_TRUE(merging.IsDirty());
  Mesh dirty, next;
  // This refresh clears the flag and returns the earlier surface; the new points stay pending for
  // the refresh after it.
  ASSERT_TRUE(merging.RefreshSurface(dirty));
  EXPECT_FALSE(merging.IsDirty());
  EXPECT_TRUE(testing::SameMesh(before, dirty));
  EXPECT_EQ(merging.PendingCount(), static_cast<std::int32_t>(more.size()));
  ASSERT_TRUE(merging.RefreshSurface(next));
  EXPECT_EQ(merging.PendingCount(), 0);
  EXPECT_GT(next.GetFaceCount(), before.GetFaceCount());
}

TEST(VolumetricMerging, IntegratedRecordsAreTrimmedInBlocks) {
  VolumetricMerging merging(Block());
  auto points = testing::PlanePoints(5.0f, 1.0f, 9.0f, 0.124f, {1, 2, 3});
  // The plane must be sampled densely enough to yield this many points, since resize would
  // otherwise pad the list with default ones.
  points.resize(VolumetricMerging::kTrimCount + 10);
  AddAll(merging, points);
  Mesh mesh;
  ASSERT_TRUE(merging.RefreshSurface(mesh));
  EXPECT_EQ(merging.ProcessedCount(), VolumetricMerging::kTrimCount + 10);
  EXPECT_EQ(merging.CachedCount(), static_cast<std::size_t>(VolumetricMerging::kTrimCount + 10));
  // Trimming happens in Add, not in the refresh: kTrimCount records go, 10 processed ones remain,
  // and the new point makes 11 cached.
  merging.Add(points[0]);
  EXPECT_EQ(merging.ProcessedCount(), 10);
  EXPECT_EQ(merging.CachedCount(), 11u);
  EXPECT_EQ(merging.PendingCount(), 1);
  ASSERT_TRUE(merging.RefreshSurface(mesh));
  EXPECT_EQ(merging.ProcessedCount(), 11);
}

TEST(VolumetricMerging, NonFinitePointsAreNotCached) {
  VolumetricMerging merging(Block());
  Point p(5, 5, 5, 0, 0, 1);
  p.weight = std::numeric_limits<float>::quiet_NaN();
  merging.Add(p);
  // The weight is made finite again so that the infinite normal alone causes the second refusal.
  p.weight = 1.0f;
  p.nx = std::numeric_limits<float>::infinity();
  merging.Add(p);
  EXPECT_EQ(merging.PendingCount(), 0);
  EXPECT_EQ(merging.CachedCount(), 0u);
}

// Points arrive on one thread while another refreshes; the end result is the one a
// single thread gets, whatever the batches were.
TEST(VolumetricMerging, AddWhileRefreshing) {
  const auto points = testing::SpherePoints({5, 5, 5}, 3.0f, 0.08f, {40, 50, 60});
  VolumetricMerging serial(Block());
  AddAll(serial, points);
  Mesh expected;
  ASSERT_TRUE(serial.RefreshSurface(expected));

  VolumetricMerging merging(Block());
  std::atomic<bool> done{false};
  std::thread producer([&] {
    AddAll(merging, points);
    done = true;
  });
  int refreshes = 0;
  Mesh mesh;
  // The flag is set after the last Add and read before the count, so a count of 0 seen here is
  // final.
  while (!done || merging.PendingCount() > 0) {
    ASSERT_TRUE(merging.RefreshSurface(mesh));
    ++refreshes;
  }
  producer.join();
  ASSERT_TRUE(merging.RefreshSurface(mesh));
  // The body runs at least once: before the first refresh either the flag is unset or the points
  // are still pending.
  EXPECT_GE(refreshes, 1);
  EXPECT_EQ(merging.PendingCount(), 0);
  EXPECT_TRUE(testing::SameMesh(expected, mesh));
}

}  // namespace
}  // namespace quarra
