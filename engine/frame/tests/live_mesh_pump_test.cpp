// The engine's side of the live meshes on a synthetic scan: changes of scanned frames
// reach the live mesh in engine-sized batches, the refresh loop empties it, and the
// finished surface of a catalog gets its holes filled by mesh finishing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frame/LiveMeshPump.h"
#include "engine/registration/tests/support/GridFixtures.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;
using scanharness::SyntheticFrame;

TEST(LiveMeshPump, BatchSizes) {
  struct Case {
    std::int32_t pending;
    bool drain;
    std::int32_t size;
  };
  for (const Case& c : {Case{0, false, 10000}, Case{49999, false, 10000}, Case{60000, false, 12000},
                        Case{500000, false, 100000}, Case{900000, false, 100000}, Case{10, true, 100000}}) {
    EXPECT_EQ(LiveMeshBatchSize(c.pending, c.drain), c.size) << c.pending << " " << c.drain;
  }
}

// Records the size of every batch it is given.
class RecordingMesh : public RealTimeMergingMesh {
 public:
  using RealTimeMergingMesh::RealTimeMergingMesh;
  void ApplyChanges(const ViewPointChange* changes, std::int32_t count) override {
    batches.push_back(count);
    RealTimeMergingMesh::ApplyChanges(changes, count);
  }
  std::vector<std::int32_t> batches;
};

// Share of vertices within `tolerance` of the scanned surface (catalog coordinates
// are those of the first camera).
float ShareNearScan(const Mesh& mesh, const Matrix4x4& firstTruth, float tolerance) {
  if (mesh.GetVertexCount() == 0) return 0.0f;
  std::int32_t near = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    float w[3];
    firstTruth.TransformPoint(p[0], p[1], p[2], w);
    near += ScanSurface().Distance(w) <= tolerance ? 1 : 0;
  }
  return static_cast<float>(near) / static_cast<float>(mesh.GetVertexCount());
}

TEST(LiveMeshPump, ScannedFramesBuildALiveSurfaceOnTheTruth) {
  LockedRecord<PointCloudParameters> points(PointCloudParameters{});
  LockedRecord<FeatureCloudParameters> features(FeatureCloudParameters{});
  LockedRecord<GroupedViewsParameters> grouped(GroupedViewsParameters{});
  GroupedViews catalog(0, nullptr, &points, &features, &grouped, "");
  RecordingMesh mesh{RtsMergingCatalogsParameters{}};
  LiveBlockQueue queue;
  const std::vector<Matrix4x4> path = ScanPath();
  std::int64_t applied = 0;
  for (int k = 0; k < 12; ++k) {
    SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
    const std::int32_t pending = catalog.GetPendingChangeCount();
    const std::size_t before = mesh.batches.size();
    applied += ProcessLiveMeshEvents(catalog, mesh, false);
    ASSERT_EQ(mesh.batches.size(), before + 1) << "one batch per frame";
    EXPECT_LE(mesh.batches.back(), LiveMeshBatchSize(pending, false));
    if (k % 4 == 3) RefreshLiveMesh(0, mesh, queue);
  }
  applied += ProcessLiveMeshEvents(catalog, mesh, true);
  EXPECT_EQ(catalog.GetPendingChangeCount(), 0);
  EXPECT_GT(applied, 10000);
  RefreshLiveMesh(0, mesh, queue);
  Mesh none;
  EXPECT_EQ(mesh.RefreshSurface(none), -1);

  // The latest surface of every block, as the host would keep it.
  std::vector<Mesh> latest(static_cast<std::size_t>(mesh.ActiveBlockCount()));
  LiveBlock block;
  while (queue.Pop(block)) latest[static_cast<std::size_t>(block.index)] = std::move(*block.mesh);
  // Pooled over the blocks: small blocks at the rim of the scanned strip hold the
  // most rim vertices (measured: 0.99 pooled; 0.78 and 0.82 for two rim blocks of
  // about 500 vertices, 1.0 for the large ones).
  std::int64_t vertices = 0;
  double near = 0.0;
  std::int32_t nonEmpty = 0;
  for (const Mesh& m : latest) {
    if (m.GetVertexCount() == 0) continue;
    ++nonEmpty;
    vertices += m.GetVertexCount();
    near += ShareNearScan(m, path[0], 0.1f) * m.GetVertexCount();
  }
  EXPECT_GT(nonEmpty, 3);
  EXPECT_GT(near / static_cast<double>(vertices), 0.95);
  Mesh merged;
  mesh.ExtractSurface(merged, true);
  EXPECT_GT(merged.GetVertexCount(), 10000);
  // Measured: 0.978.
  EXPECT_GT(ShareNearScan(merged, path[0], 0.1f), 0.95f);
}

TEST(LiveMeshPump, FinishedSurfaceGetsAPatchInTheHoleColour) {
  InstallLiveHoleFiller();
  std::vector<Point> plane = testing::PlanePoints(5.0f, 1.0f, 9.0f, 0.1f, {200, 200, 200});
  std::erase_if(plane, [](const Point& p) { return std::hypot(p.x - 5.0f, p.y - 5.0f) < 1.5f; });  // the hole
  const std::vector<ViewPointChange> changes = testing::PointInserts(plane);
  RealTimeMergingMesh mesh{RtsMergingCatalogsParameters{}};
  mesh.ApplyChanges(changes.data(), static_cast<std::int32_t>(changes.size()));
  Mesh large, small;
  mesh.GetHoleFillingMesh(large, small, 10, 200, 30, {});
  SetLiveHoleFiller(nullptr);
  ASSERT_GT(large.GetVertexCount(), 40);
  ASSERT_NE(large.GetColors(), nullptr);
  for (std::int32_t v = 0; v < large.GetVertexCount(); ++v) {
    const float* p = large.GetVertices() + 3 * v;
    EXPECT_LT(std::hypot(p[0] - 5.0f, p[1] - 5.0f), 1.9f) << "only the cut hole is patched";
    EXPECT_FLOAT_EQ(large.GetColors()[3 * v + 1], 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(large.GetColors()[3 * v], 10.0f / 255.0f);
  }
}

}  // namespace
}  // namespace quarra
