#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/registration/livemesh/RealTimeHybirdMesh.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace quarra {
namespace {

// A 40 mm working volume (200 voxels a side from -20) keeps the whole-volume slots small.
RtsMergingCatalogsParameters SmallVolume() {
  RtsMergingCatalogsParameters p;
  p.extent = 40.0f;
  return p;
}

// A circle in the x-y plane (identity projection).
CircleRegion3D Circle(float cx, float cy, float r) {
  CircleRegion3D c;
  c.cx = cx, c.cy = cy, c.squaredRadius = r * r;
  return c;
}

std::vector<ViewPointChange> Inserts(const std::vector<Point>& points, std::int32_t view = 1) {
  return testing::PointInserts(points, view);
}

void Apply(RealTimeMergingMesh& mesh, const std::vector<ViewPointChange>& changes) {
  mesh.ApplyChanges(changes.data(), static_cast<std::int32_t>(changes.size()));
}

std::int32_t Pending(const RealTimeMergingMesh& mesh, std::int32_t slot) {
  const VoxelType entry = mesh.BlockAt(slot);
  return entry.merging ? entry.merging->PendingCount() : -1;
}

Point Up(float x, float y, float z, float w = 1.0f) { return Point(x, y, z, 0, 0, 1, 120, 120, 120, w, -1); }

TEST(RealTimeHybirdMesh, RoutesPointsToTheSlotsOfTheirRegions) {
  auto source = std::make_shared<RealTimeMergingMesh>(SmallVolume());
  RealTimeHybirdMesh mesh(source);
  EXPECT_EQ(mesh.ActiveBlockCount(), 1);
  EXPECT_EQ(mesh.VolumeParameters().dimensions[0], 200);
  mesh.Sync(Circles3D{Circle(0, 0, 3), Circle(2, 0, 3)});
  ASSERT_EQ(mesh.ActiveBlockCount(), 3);
  // Inside both circles: both region slots; inside none: nowhere.
  Apply(mesh, {Inserts({Up(1, 0, 0)})[0]});
  EXPECT_EQ(Pending(mesh, 0), 0);
  EXPECT_EQ(Pending(mesh, 1), 1);
  EXPECT_EQ(Pending(mesh, 2), 1);
  ViewPointChange outside = Inserts({Up(10, 10, 0)})[0];
  outside.index = 7;
  Apply(mesh, {outside});
  EXPECT_EQ(Pending(mesh, 0) + Pending(mesh, 1) + Pending(mesh, 2), 2);

  // Regions are set once.
  mesh.Sync(Circles3D{Circle(5, 5, 1)});
  EXPECT_EQ(mesh.RestorativeRegions().size(), 2u);
  EXPECT_EQ(mesh.ActiveBlockCount(), 3);

  // Removal of a slot whose weight is 0 or negative changes nothing.
  ViewPointChange negative = Inserts({Up(1, 0, 0, -1.0f)})[0];
  negative.index = 20;
  Apply(mesh, {negative});
  const std::int32_t before = Pending(mesh, 1);
  ViewPointChange remove = negative;
  remove.kind = 4;
  Apply(mesh, {remove});
  ViewPointChange never = remove;
  never.index = 5000;  // no chunk there
  Apply(mesh, {never});
  EXPECT_EQ(Pending(mesh, 1), before);
  ViewPointChange first = remove;
  first.index = 0;
  Apply(mesh, {first, first});
  EXPECT_EQ(Pending(mesh, 1), before + 1);
}

TEST(RealTimeHybirdMesh, SyncRebuildsTheBaseSlotWithARingAroundEachRegion) {
  // Points at distances 1 (inside), 3.3 (in the 0.5656 ring) and 5 (outside) from the
  // centre of a radius-3 circle.
  const std::vector<Point> points = {Up(1, 0, 0), Up(0, 3.3f, 0), Up(-5, 0, 0), Up(0, -5, 0)};
  for (const bool withSource : {false, true}) {
    auto source = std::make_shared<RealTimeMergingMesh>(SmallVolume());
    std::unique_ptr<RealTimeHybirdMesh> mesh;
    if (withSource) {
      Apply(*source, Inserts(points));
      mesh = std::make_unique<RealTimeHybirdMesh>(source);
    } else {
      mesh = std::make_unique<RealTimeHybirdMesh>(SmallVolume());
      Apply(*mesh, Inserts(points));  // no region yet: everything to the base slot
      EXPECT_EQ(Pending(*mesh, 0), 4);
    }
    mesh->Sync(Circles3D{Circle(0, 0, 3)});
    EXPECT_EQ(Pending(*mesh, 0), 3) << withSource;
    EXPECT_EQ(Pending(*mesh, 1), 1) << withSource;
    EXPECT_TRUE(mesh->BlockAt(0).refreshFirst);
    if (!withSource) {
      // Its own records went into the rebuilt base slot and are forgotten.
      ViewPointChange remove = Inserts(points)[2];
      remove.kind = 4;
      Apply(*mesh, {remove});
      EXPECT_EQ(Pending(*mesh, 0), 3);
    }
  }
}

TEST(RealTimeHybirdMesh, ClearedSlotsComeBackAndAGoneSourceSyncsNothing) {
  auto source = std::make_shared<RealTimeMergingMesh>(SmallVolume());
  Apply(*source, Inserts({Up(-5, 0, 0)}));
  RealTimeHybirdMesh mesh(source);
  Apply(mesh, {ViewPointChange{}});  // code 0: ignored
  ViewPointChange clear;
  clear.kind = 5;
  Apply(mesh, {clear});
  EXPECT_EQ(mesh.ActiveBlockCount(), 0);
  mesh.Sync();
  ASSERT_EQ(mesh.ActiveBlockCount(), 1);
  EXPECT_EQ(Pending(mesh, 0), 1);

  RealTimeHybirdMesh orphan(source);
  source.reset();
  orphan.Sync(Circles3D{Circle(0, 0, 3)});
  EXPECT_TRUE(orphan.RestorativeRegions().empty());
  EXPECT_EQ(orphan.ActiveBlockCount(), 1);
  orphan.Sync();
}

TEST(RealTimeHybirdMesh, SmallSlotSurfacesComeBackEmpty) {
  RealTimeHybirdMesh mesh(SmallVolume());
  mesh.Sync(Circles3D{Circle(0, 0, 3), Circle(10, 10, 3)});
  // Region 0 gets a few points only; region 1 a whole cap.
  std::vector<Point> points = {Up(0, 0, 0), Up(0.1f, 0, 0)};
  for (const Point& p : testing::PlanePoints(0.0f, 8.0f, 12.0f, 0.1f, {120, 120, 120})) points.push_back(p);
  Apply(mesh, Inserts(points));
  std::vector<std::int32_t> order;
  std::vector<std::int32_t> sizes;
  for (int guard = 0; guard < 20; ++guard) {
    Mesh out;
    const std::int32_t index = mesh.RefreshSurface(out);
    if (index < 0) break;
    order.push_back(index);
    sizes.push_back(out.GetVertexCount());
  }
  ASSERT_EQ(order.size(), 3u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == 2) {
      EXPECT_GT(sizes[i], 100);
    } else {
      EXPECT_EQ(sizes[i], 0) << "slot " << order[i];
    }
  }
  EXPECT_EQ(order.front(), 0) << "the flagged base slot first";
}

}  // namespace

// Makes a block's cache inconsistent: its next refresh fails.
struct VolumetricMergingProbe {
  static void SpoilCache(VolumetricMerging& merging) { merging.processedCount_ = -1; }
};

namespace {

// A slot whose refresh fails comes back once, empty, and waits for new points: the
// host's refresh loop ends, and the other slots still deliver.
TEST(RealTimeHybirdMesh, AFailedSlotComesBackEmptyOnceAndWaitsForNewPoints) {
  // The plane first fills the base slot; scanned again after the circle, its inside
  // goes to the region's slot.
  const std::vector<Point> plane = testing::PlanePoints(0.0f, -6.0f, 6.0f, 0.1f, {120, 120, 120});
  RealTimeHybirdMesh mesh(SmallVolume());
  Apply(mesh, Inserts(plane));
  mesh.Sync(Circles3D{Circle(0, 0, 3)});
  Apply(mesh, Inserts(plane, 9));
  ASSERT_GT(Pending(mesh, 0), 0);
  VolumetricMergingProbe::SpoilCache(*mesh.BlockAt(0).merging);
  auto refreshes = [&mesh] {
    std::vector<std::pair<std::int32_t, std::int32_t>> handed;  // (slot, vertices)
    for (int guard = 0; guard < 20; ++guard) {
      Mesh out;
      const std::int32_t index = mesh.RefreshSurface(out);
      if (index < 0) break;
      handed.emplace_back(index, out.GetVertexCount());
    }
    return handed;
  };
  const auto first = refreshes();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], std::make_pair(0, 0)) << "the flagged base slot, empty";
  EXPECT_EQ(first[1].first, 1);
  EXPECT_GT(first[1].second, 100);
  // One new point in the base slot: picked again (and failing again), then nothing.
  mesh.AddToSlot(0, Up(5, 5, 0));
  const auto second = refreshes();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], std::make_pair(0, 0));
}

TEST(RealTimeHybirdMesh, UnscannedRegionsBecomeHoleRegionsAndOut2IsPaintedOutsideThem) {
  RealTimeHybirdMesh mesh(SmallVolume());
  mesh.Sync(Circles3D{Circle(-8, -8, 3), Circle(8, 8, 3), Circle(9, 8, 3)});
  Apply(mesh, Inserts(testing::PlanePoints(0.0f, 5.0f, 11.0f, 0.1f, {120, 120, 120})));  // scans regions 1, 2
  std::size_t passed = 0;
  SetLiveHoleFiller([&](Mesh&, const float*, const std::vector<PolygonRegion3D>* regions, Mesh& out, Mesh& out2) {
    passed = regions ? regions->size() : 0;
    out.Clear();
    // Inside region 1, inside regions 1 and 2, inside none.
    const float v[9] = {7, 8, 0, 8.5f, 8, 0, 0, 0, 0};
    out2.SetVertices(3, v);
    out2.EnsureColors();
    for (int i = 0; i < 9; ++i) out2.GetColors()[i] = 0.1f;
    return true;
  });
  std::vector<PolygonRegion3D> cut(1);
  Mesh out, out2;
  mesh.GetHoleFillingMesh(out, out2, 1, 2, 3, cut);
  SetLiveHoleFiller(nullptr);
  EXPECT_EQ(passed, 2u) << "the cut region and the unscanned region 0";
  ASSERT_EQ(out2.GetVertexCount(), 3);
  EXPECT_FLOAT_EQ(out2.GetColors()[0], 0.1f);
  EXPECT_FLOAT_EQ(out2.GetColors()[3], 0.1f) << "inside one region of several: unpainted";
  EXPECT_FLOAT_EQ(out2.GetColors()[6], 0.6f);
  // The slots that had points deliver their surfaces again.
  Mesh again;
  EXPECT_GE(mesh.RefreshSurface(again), 0);
}

// A bump of height 1 and radius 2.5 on the plane z = 0.
float Bump(float x, float y) {
  const float r = std::hypot(x, y) / 2.5f;
  return r < 1.0f ? (1.0f - r * r) * (1.0f - r * r) : 0.0f;
}

std::vector<Point> BumpSurface(float lo, float hi, float spacing, bool bump) {
  std::vector<Point> points;
  const int n = static_cast<int>(std::ceil((hi - lo) / spacing));
  const float h = 1e-3f;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const float x = lo + spacing * i, y = lo + spacing * j;
      float z = 0.0f, nx = 0.0f, ny = 0.0f;
      if (bump) {
        z = Bump(x, y);
        nx = -(Bump(x + h, y) - Bump(x - h, y)) / (2 * h);
        ny = -(Bump(x, y + h) - Bump(x, y - h)) / (2 * h);
      }
      const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
      points.emplace_back(x, y, z, nx / len, ny / len, 1.0f / len, 120, 120, 120, 1.0f, -1);
    }
  }
  return points;
}

TEST(RealTimeHybirdMesh, RestorativeCopyJoinsTheBumpToTheBase) {
  auto source = std::make_shared<RealTimeMergingMesh>(SmallVolume());
  Apply(*source, Inserts(BumpSurface(-8, 8, 0.1f, false)));
  RealTimeHybirdMesh copy(source);
  copy.Sync();
  copy.Sync(Circles3D{Circle(0, 0, 3)});
  Apply(copy, Inserts(BumpSurface(-8, 8, 0.1f, true), 9));
  Mesh out;
  for (int guard = 0; guard < 20 && copy.RefreshSurface(out) >= 0; ++guard) {
  }
  Mesh merged;
  copy.ExtractSurface(merged, true);
  ASSERT_GT(merged.GetVertexCount(), 1000);
  std::int32_t near = 0, counted = 0;
  for (std::int32_t v = 0; v < merged.GetVertexCount(); ++v) {
    const float* p = merged.GetVertices() + 3 * v;
    const float r = std::hypot(p[0], p[1]);
    if (std::fabs(p[0]) > 7.0f || std::fabs(p[1]) > 7.0f) continue;  // the sheet's rim
    ++counted;
    const float truth = r < 3.0f ? Bump(p[0], p[1]) : 0.0f;
    near += std::fabs(p[2] - truth) <= 0.1f ? 1 : 0;
  }
  EXPECT_GT(static_cast<double>(near) / counted, 0.95);
  // The ring joins the region's surface to the base: one piece.
  MeshPostProcessingPool pool(&merged);
  const auto islands = SortedIslandSizes(pool);
  ASSERT_FALSE(islands.empty());
  EXPECT_GT(islands.front().size, 0.99 * merged.GetVertexCount());
}

}  // namespace
}  // namespace quarra

namespace quarra {
namespace {

TEST(RealTimeHybirdMesh, OverlappingSlotsGiveTheBetterSupportedCell) {
  for (const bool regionStronger : {true, false}) {
    RealTimeHybirdMesh mesh(SmallVolume());
    mesh.Sync(Circles3D{Circle(0, 0, 6)});
    // Both sheets cross the same layer of cells, z in [0, 0.2).
    for (Point p : testing::PlanePoints(0.05f, -3.0f, 3.0f, 0.1f, {120, 120, 120})) {
      p.weight = regionStronger ? 1.0f : 5.0f;
      mesh.AddToSlot(0, p);
      p.z = 0.15f;
      p.weight = regionStronger ? 5.0f : 1.0f;
      mesh.AddToSlot(1, p);
    }
    Mesh out;
    for (int guard = 0; guard < 10 && mesh.RefreshSurface(out) >= 0; ++guard) {
    }
    Mesh merged;
    mesh.ExtractSurface(merged, true);
    ASSERT_GT(merged.GetVertexCount(), 100);
    const float expected = regionStronger ? 0.15f : 0.05f;
    std::int32_t near = 0;
    for (std::int32_t v = 0; v < merged.GetVertexCount(); ++v) near += std::fabs(merged.GetVertices()[3 * v + 2] - expected) < 0.04f;
    EXPECT_GT(near, 0.9 * merged.GetVertexCount()) << regionStronger;
  }
}

}  // namespace
}  // namespace quarra
