// Floating fragments end to end: a scanned catalog with a detached blob 3 mm above the
// surface, its changes pumped into the live mesh; after the removal the blob's points
// are gone from the views and its surface from the live mesh, the rest stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/GroupedViews.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"
#include "engine/registration/views/FloatingMeshCut.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

void Pump(GroupedViews& catalog, RealTimeMergingMesh& mesh) {
  std::vector<ViewPointChange> changes;
  ViewPointChange change;
  while (catalog.PopChange(change)) changes.push_back(change);
  mesh.ApplyChanges(changes.data(), static_cast<std::int32_t>(changes.size()));
  Mesh out;
  while (mesh.RefreshSurface(out) >= 0) {
  }
}

// Vertices of `m` within `radius` of `centre`.
int VerticesNear(const Mesh& m, const float centre[3], float radius) {
  int n = 0;
  for (std::int32_t v = 0; v < m.GetVertexCount(); ++v) {
    const float* p = m.GetVertices() + 3 * static_cast<std::size_t>(v);
    const float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < radius * radius) ++n;
  }
  return n;
}

// A catalog 0 over default parameters (the records outlive it).
struct Catalog {
  LockedRecord<PointCloudParameters> points{PointCloudParameters{}};
  LockedRecord<FeatureCloudParameters> features{FeatureCloudParameters{}};
  LockedRecord<GroupedViewsParameters> parameters{GroupedViewsParameters{}};
  GroupedViews catalog{0, nullptr, &points, &features, &parameters, ""};
};

TEST(FloatingFragments, DetachedBlobLeavesViewsAndLiveMesh) {
  Catalog fixture;
  GroupedViews& catalog = fixture.catalog;
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  for (int k = 0; k < 6; ++k) {
    scanharness::SyntheticFrame f = scanharness::RenderFrame(scanharness::ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
  }
  // The blob: a 1.5 mm square sheet 3 mm above the surface (catalog coordinates are
  // the first camera's, looking down -z at the surface), in the first view.
  SingleView* first = catalog.Views().begin()->second.get();
  Matrix4x4 toView = *first->GetPose();
  toView.Invert();
  // A 1.5 mm square sheet 3 above the surface (world z is up), below the third camera,
  // placed in catalog coordinates (the first camera's).
  const scanharness::ScanSurface world;
  const float wx = path[2](0, 3), wy = path[2](1, 3);
  float top = 0.0f;
  for (int i = -8; i <= 8; ++i)
    for (int j = -8; j <= 8; ++j) top = std::max(top, world.Height(wx + 0.1f * i, wy + 0.1f * j));
  Matrix4x4 toCatalog = path[0];
  toCatalog.Invert();
  float centre[3], up[3], u[3], v[3];
  toCatalog.TransformPoint(wx, wy, top + 3.0f, centre);
  toCatalog.TransformDirection(0.0f, 0.0f, 1.0f, up);
  toCatalog.TransformDirection(1.0f, 0.0f, 0.0f, u);
  toCatalog.TransformDirection(0.0f, 1.0f, 0.0f, v);
  int blob = 0;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) {
      const float a = -0.75f + 0.05f * i, b = -0.75f + 0.05f * j;
      float at[3], normal[3];
      toView.TransformPoint(centre[0] + a * u[0] + b * v[0], centre[1] + a * u[1] + b * v[1],
                            centre[2] + a * u[2] + b * v[2], at);
      toView.TransformDirection(up[0], up[1], up[2], normal);
      catalog.InsertViewPoint(first, Point(at[0], at[1], at[2], normal[0], normal[1], normal[2]));
      ++blob;
    }
  const std::int32_t before = catalog.GetPointCount();
  RealTimeMergingMesh live{RtsMergingCatalogsParameters{}};
  Pump(catalog, live);
  Mesh surface;
  live.GetCompleteMesh(surface);
  ASSERT_GT(VerticesNear(surface, centre, 1.0f), 0);  // the blob has a surface of its own

  ASSERT_TRUE(FloatingMeshCut::Run(surface, 0.15f, catalog.Views(),
                                   [&](SingleView* v, Point* p) { return catalog.RemoveViewPoint(v, p); }));
  PtCloud exported(PointCloudParameters{});
  catalog.ExportViewPoints(exported, false, 0, false);
  // Every blob point is 3 from the surface: none is left within 1 of the blob's plane
  // centre region, and all that is left lies on the surface.
  int nearBlob = 0;
  for (const Point* p : exported.GetPoints()) {
    const float d[3] = {p->x - centre[0], p->y - centre[1], p->z - centre[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1.2f * 1.2f) ++nearBlob;
  }
  EXPECT_EQ(nearBlob, 0);
  EXPECT_GE(scanharness::ShareNearSurface(scanharness::ScanSurface(), path[0], exported, 1.0f), 1.0f);
  const std::int32_t surfaceBefore = before - blob;
  EXPECT_GE(catalog.GetPointCount(), static_cast<std::int32_t>(0.999 * surfaceBefore));

  Pump(catalog, live);
  Mesh after;
  live.GetCompleteMesh(after);
  EXPECT_EQ(VerticesNear(after, centre, 1.0f), 0);
  EXPECT_GT(after.GetVertexCount(), surface.GetVertexCount() / 2);
}

// The surface the removal judges is the live mesh right after the last changes were
// applied, before the blocks with pending points were integrated again: the newest
// frames' points must not be taken for a fragment of that stale surface.
TEST(FloatingFragments, FreshFramesSurviveAStaleSurface) {
  Catalog fixture;
  GroupedViews& catalog = fixture.catalog;
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  RealTimeMergingMesh live{RtsMergingCatalogsParameters{}};
  const int frames = static_cast<int>(std::min<std::size_t>(path.size(), 10));
  for (int k = 0; k < frames; ++k) {
    scanharness::SyntheticFrame f = scanharness::RenderFrame(scanharness::ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
    if (k == frames / 2) Pump(catalog, live);  // the first half is integrated
  }
  // The second half's changes are applied but not integrated.
  std::vector<ViewPointChange> changes;
  ViewPointChange change;
  while (catalog.PopChange(change)) changes.push_back(change);
  live.ApplyChanges(changes.data(), static_cast<std::int32_t>(changes.size()));
  const std::int32_t before = catalog.GetPointCount();
  Mesh surface;
  live.GetCompleteMesh(surface);
  ASSERT_TRUE(FloatingMeshCut::Run(surface, 0.15f, catalog.Views(),
                                   [&](SingleView* v, Point* p) { return catalog.RemoveViewPoint(v, p); }));
  std::printf("%d frames, %d points before, %d after, %d surface vertices\n", frames, before, catalog.GetPointCount(),
              surface.GetVertexCount());
  EXPECT_GE(catalog.GetPointCount(), static_cast<std::int32_t>(0.999 * before));
  // The probe means something only when the surface judged was stale.
  Pump(catalog, live);
  Mesh fresh;
  live.GetCompleteMesh(fresh);
  std::printf("fresh surface: %d vertices\n", fresh.GetVertexCount());
  EXPECT_GT(fresh.GetVertexCount(), surface.GetVertexCount() * 11 / 10);
}

}  // namespace
}  // namespace quarra
