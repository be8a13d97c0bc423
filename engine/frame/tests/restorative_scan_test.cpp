// A restorative scan through the engine on the synthetic scan: catalog 0 scanned,
// copied into catalog 3 (catalog and live mesh), one circle set through the C API,
// then a changed surface, raised by a spot inside the circle, scanned into 3. The
// hybrid surface follows the base outside the circle and the new scan inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/config/SystemParameters.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/HybirdViews.h"
#include "engine/frame/LiveMeshPump.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/frame/tests/support/HostSurface.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;
using scanharness::SyntheticFrame;

constexpr float kRadius = 2.0f;

class RestorativeScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::MakeTempFolder("restorative_scan");
    testing::WriteCalibration(root_);
    ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
    engine_ = CurrentEngine();
  }
  void TearDown() override {
    engine_.reset();
    KXRelease();
    ShutdownLoggingForTesting();
    std::filesystem::remove_all(root_);
  }

  // Registers one frame into the catalog the way the engine's frame step hands it to
  // the point-cloud worker.
  bool Scan(int catalog, SyntheticFrame& frame) {
    auto task = std::make_shared<TaskPtCloud>(TaskPtCloud::Task::ScanFrame, catalog);
    task->pointCloud = std::move(frame.points);
    task->featureCloud = std::move(frame.features);
    task->frameNumber = frameNumber_++;
    engine_->TaskManager()->Enqueue(task);
    task->Wait();
    engine_->TaskManager()->Forget(task);
    return task->result == 1;
  }
  // The catalog's remaining changes into its live mesh.
  void Drain(int catalog) {
    engine_->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, catalog, [this, catalog] {
      ProcessLiveMeshEvents(*engine_->Catalogs().Find(catalog), *engine_->RtsCatalogs().Find(catalog), true);
    });
  }
  // The live mesh refreshed to the end, then its whole surface in catalog coordinates.
  Mesh Surface(int catalog) {
    std::shared_ptr<RealTimeMergingMesh> mesh = engine_->RtsCatalogs().Find(catalog);
    Mesh out;
    std::lock_guard lock(engine_->TaskManager()->MeshMutex());
    LiveBlockQueue blocks;
    RefreshLiveMesh(catalog, *mesh, blocks);
    mesh->ExtractSurface(out, true);
    return out;
  }

  std::filesystem::path root_;
  std::shared_ptr<QuarraAlgorithm> engine_;
  int frameNumber_ = 0;
};

// Share of the vertices (catalog coordinates) within 0.1 of the surface.
float ShareNear(const Mesh& mesh, const ScanSurface& surface, const Matrix4x4& firstTruth) {
  std::int32_t near = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    float w[3];
    firstTruth.TransformPoint(p[0], p[1], p[2], w);
    near += surface.Distance(w) <= 0.1f ? 1 : 0;
  }
  return mesh.GetVertexCount() > 0 ? static_cast<float>(near) / static_cast<float>(mesh.GetVertexCount()) : 0.0f;
}

KXCircle PlaneCircle(float cx, float cy, float radius) {
  KXCircle c{};
  for (int k = 0; k < 4; ++k) c.projection[5 * k] = 1.0f;
  c.centre_x = cx;
  c.centre_y = cy;
  c.radius = radius;
  return c;
}

TEST_F(RestorativeScanTest, RaisedSpotInsideTheCircleJoinsTheBaseSurface) {
  const std::vector<Matrix4x4> path = ScanPath();
  // The spot lies under the camera of frame 10; in catalog coordinates (those of the
  // first camera) it is the circle's centre.
  ScanSurface::Spot spot;
  spot.x = path[10][3];
  spot.y = path[10][7];
  spot.height = 0.6f;
  spot.sigma = 0.45f;
  const ScanSurface base;
  const ScanSurface changed(spot);
  Matrix4x4 toCatalog = path[0];
  toCatalog.Invert();
  float centre[3];
  toCatalog.TransformPoint(spot.x, spot.y, base.Height(spot.x, spot.y), centre);

  std::vector<SyntheticFrame> baseFrames, changedFrames;
  for (int k = 0; k < 20; ++k) baseFrames.push_back(RenderFrame(base, path[static_cast<std::size_t>(k)]));
  for (int k = 6; k < 15; ++k) changedFrames.push_back(RenderFrame(changed, path[static_cast<std::size_t>(k)]));
  for (std::size_t k = 0; k < baseFrames.size(); ++k) ASSERT_TRUE(Scan(0, baseFrames[k])) << "base frame " << k;
  Drain(0);

  ASSERT_EQ(KXCopyScanData(0, 3), 1);
  // The copy's finished surfaces (its hole patches) wait for the host.
  EXPECT_EQ(testing::NextHostSurface(3).first, KX_SURFACE_LIVE_COMPLETE);
  EXPECT_EQ(testing::NextHostSurface(3).first, KX_SURFACE_LIVE_HOLES);
  auto* copy = dynamic_cast<HybirdViews*>(engine_->Catalogs().Find(3));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BaseViews(), engine_->Catalogs().Find(0));
  EXPECT_EQ(copy->ThinViewIndex().size(), engine_->Catalogs().Find(0)->Views().size());
  auto* hybridMesh = dynamic_cast<RealTimeHybirdMesh*>(engine_->RtsCatalogs().Find(3).get());
  ASSERT_NE(hybridMesh, nullptr);
  EXPECT_EQ(hybridMesh->SourceMesh(), engine_->RtsCatalogs().Find(0));
  // Before any circle the copy's surface is the base's (measured: the same vertex
  // count; 0.946 of the vertices within 0.1, the rest at the rim of the scanned strip).
  const Mesh baseSurface = Surface(0);
  const float baseShare = ShareNear(baseSurface, base, path[0]);
  const Mesh copied = Surface(3);
  EXPECT_NEAR(copied.GetVertexCount(), baseSurface.GetVertexCount(), baseSurface.GetVertexCount() / 20);
  EXPECT_GT(ShareNear(copied, base, path[0]), baseShare - 0.02f);

  const KXCircle circle = PlaneCircle(centre[0], centre[1], kRadius);
  EXPECT_EQ(KXSetRestorativeRegions(0, &circle, 1), -1) << "a jaw catalog has no circles";
  EXPECT_EQ(KXSetRestorativeRegions(3, nullptr, 1), -1);
  ASSERT_EQ(KXSetRestorativeRegions(3, &circle, 1), 1);
  EXPECT_EQ(testing::NextHostSurface(3).first, KX_SURFACE_LIVE_COMPLETE) << "rebuilt with the circles";
  EXPECT_EQ(testing::NextHostSurface(3).first, KX_SURFACE_LIVE_HOLES);
  ASSERT_EQ(copy->RestorativeCircles().size(), 1u);
  EXPECT_FLOAT_EQ(copy->RestorativeCircles()[0].squaredRadius, kRadius * kRadius);
  ASSERT_EQ(hybridMesh->RestorativeRegions().size(), 1u);
  EXPECT_EQ(KXSetRestorativeRegions(3, &circle, 1), 0) << "the circles are set once";

  int registered = 0;
  for (SyntheticFrame& f : changedFrames) registered += Scan(3, f) ? 1 : 0;
  EXPECT_EQ(registered, static_cast<int>(changedFrames.size()));
  Drain(3);
  const Mesh surface = Surface(3);
  ASSERT_GT(surface.GetVertexCount(), 5000);

  // Outside the circle and its ring the base surface, inside it the raised spot
  // (measured: 0.943 outside against the base's 0.946, 0.985 inside, widest gap
  // across the ring 0.13).
  std::int32_t outside = 0, outsideNear = 0, inside = 0, insideNear = 0;
  std::vector<const float*> ring;
  for (std::int32_t v = 0; v < surface.GetVertexCount(); ++v) {
    const float* p = surface.GetVertices() + 3 * v;
    float w[3];
    path[0].TransformPoint(p[0], p[1], p[2], w);
    const float r = std::hypot(p[0] - centre[0], p[1] - centre[1]);
    if (r > kRadius + 0.7f) {
      ++outside;
      outsideNear += base.Distance(w) <= 0.1f ? 1 : 0;
    } else if (r < kRadius - 0.3f) {
      ++inside;
      insideNear += changed.Distance(w) <= 0.1f ? 1 : 0;
    }
    if (std::fabs(r - kRadius) < 1.0f) ring.push_back(p);
  }
  ASSERT_GT(inside, 200);
  EXPECT_GT(static_cast<float>(outsideNear) / outside, baseShare - 0.02f);
  EXPECT_GT(static_cast<float>(insideNear) / inside, 0.95f);
  // No gap where the two meet: around the rim, across the ring, a vertex is near.
  float widestGap = 0.0f;
  for (int a = 0; a < 32; ++a) {
    for (float dr : {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f}) {
      const float angle = 3.14159265f * static_cast<float>(a) / 16.0f;
      const float x = centre[0] + (kRadius + dr) * std::cos(angle);
      const float y = centre[1] + (kRadius + dr) * std::sin(angle);
      float nearest = 1e9f;
      for (const float* p : ring) nearest = std::min(nearest, std::hypot(p[0] - x, p[1] - y));
      widestGap = std::max(widestGap, nearest);
    }
  }
  EXPECT_LT(widestGap, 0.3f);


  // Written and read back, the catalog keeps what it exports (the circles are not
  // saved: the file holds the thin views' points outside them and its own).
  std::vector<float> points, weights;
  std::vector<std::uint8_t> colours;
  copy->ExportPointArrays(points, colours, weights);
  int written = 0;
  engine_->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 3,
                                                 [this, &written] { written = engine_->RewriteCatalogCache(3); });
  ASSERT_EQ(written, 1);
  HybirdViews back(3, &SystemParameters::Instance(), copy->PointCloudParametersBlock(),
                   copy->FeatureParametersBlock(), copy->ParametersBlock(), root_);
  ASSERT_TRUE(back.Read(root_, 3));
  EXPECT_TRUE(back.RestorativeCircles().empty());
  EXPECT_EQ(back.GetPointCount(), static_cast<std::int32_t>(weights.size()));
}

TEST_F(RestorativeScanTest, CopyNeedsABaseAndSetNeedsAHybridLiveMesh) {
  EXPECT_EQ(KXCopyScanData(0, 3), -1) << "no base catalog";
  EXPECT_EQ(engine_->Catalogs().Find(3), nullptr);
  // Catalog 3 made without a copy: a hybrid catalog, but no live mesh yet.
  engine_->TaskManager()->EnqueuePtCloudTaskSync(TaskPtCloud::Task::Custom, 3,
                                                 [this] { engine_->Catalogs().CreateCatalog(3); });
  const KXCircle circle = PlaneCircle(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(KXSetRestorativeRegions(3, &circle, 1), -1);
  engine_->RtsCatalogs().GetOrCreateHybridMesh(3);
  EXPECT_EQ(KXSetRestorativeRegions(3, &circle, 1), 1);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Cache" / "GroupedViews_3.bin"));
}

}  // namespace
}  // namespace quarra
