// The synthetic scan: the surface's size and detail, the path's steps, what a frame
// holds, and that consecutive frames register onto each other as the engine's views do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/registration/views/SingleView.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra::scanharness {
namespace {

TEST(ScanSurface, CrownRowOfToothSize) {
  ScanSurface s;
  float lo = 1e9f, hi = -1e9f;
  for (float x = -20; x <= 20; x += 0.1f)
    for (float y = -6; y <= 6; y += 0.1f) {
      lo = std::min(lo, s.Height(x, y));
      hi = std::max(hi, s.Height(x, y));
    }
  EXPECT_GT(hi - lo, 6.0f);
  EXPECT_LT(hi - lo, 10.0f);
  // Asymmetric: the row does not mirror onto itself.
  EXPECT_GT(std::fabs(s.Height(-14.5f, 1.0f) - s.Height(14.5f, -1.0f)), 0.1f);
  float n[3];
  s.Normal(3.0f, 2.0f, n);
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
  EXPECT_GT(n[2], 0.0f);
}

TEST(ScanPath, OverlappingStepsAndSmallTurns) {
  const std::vector<Matrix4x4> path = ScanPath();
  ASSERT_EQ(path.size(), 200u);
  for (std::size_t k = 1; k < path.size(); ++k) {
    Matrix4x4 d = path[k - 1];
    d.Invert();
    d.Multiply(path[k]);
    const float step = std::sqrt(d[3] * d[3] + d[7] * d[7] + d[11] * d[11]);
    const float degrees = std::acos(std::clamp((d[0] + d[5] + d[10] - 1.0f) * 0.5f, -1.0f, 1.0f)) * 57.29578f;
    EXPECT_GE(step, 0.3f) << k;
    EXPECT_LE(step, 1.5f) << k;
    EXPECT_LE(degrees, 3.0f) << k;
  }
}

TEST(RenderFrame, VisibleSurfaceInCameraCoordinates) {
  ScanSurface surface;
  const std::vector<Matrix4x4> path = ScanPath();
  for (std::size_t k : {0u, 50u, 99u, 150u}) {
    SCOPED_TRACE(k);
    SyntheticFrame f = RenderFrame(surface, path[k]);
    const int n = f.points->GetPointCount();
    EXPECT_GE(n, 5000);
    EXPECT_LE(n, 20000);
    EXPECT_TRUE(f.features->HasIndex());
    EXPECT_GT(f.features->GetPointCount(), 50);
    int seen = 0;
    for (std::size_t i = 0; i < f.rangeImage->GetElementCount(); ++i) seen += f.rangeImage->GetData()[i].weight != 0.0f;
    EXPECT_GE(seen, n);  // two pixels' points may share a cloud cell and merge
    EXPECT_LT(seen - n, n / 100);
    const Matrix4x4& m = f.truth;
    float worst = 0.0f;
    for (const Point* p : f.points->GetPoints()) {
      EXPECT_LT(p->x * p->nx + p->y * p->ny + p->z * p->nz, 0.0f);  // facing the camera
      const float w[3] = {m[0] * p->x + m[1] * p->y + m[2] * p->z + m[3], m[4] * p->x + m[5] * p->y + m[6] * p->z + m[7],
                          m[8] * p->x + m[9] * p->y + m[10] * p->z + m[11]};
      worst = std::max(worst, surface.Distance(w));
    }
    EXPECT_LT(worst, 1e-3f);
  }
}

// A view of frame k registers frame k + 1 at the true relative pose: the difficulty
// the engine's scan step meets, frame after frame.
TEST(RenderFrame, ConsecutiveFramesRegister) {
  ScanSurface surface;
  const std::vector<Matrix4x4> path = ScanPath();
  for (float noise : {0.0f, 0.01f}) {
    FrameOptions options;
    options.noise = noise;
    for (std::size_t k : {60u, 99u}) {
      SCOPED_TRACE(::testing::Message() << "noise " << noise << " frame " << k);
      SyntheticFrame a = RenderFrame(surface, path[k], options);
      options.seed = static_cast<std::uint32_t>(k + 1);
      SyntheticFrame b = RenderFrame(surface, path[k + 1], options);
      SingleView view(options.cloud, options.features, CreatePointPool());
      view.SetPose(a.truth);
      ASSERT_TRUE(view.AddFrame(*a.points, a.truth, a.features.get()));
      view.UpdateFeatureIndex();
      ViewRegistration r;
      ASSERT_TRUE(view.Register(*b.points, *b.features, r, GroupedViewsParameters(), 1.0f, true));
      Matrix4x4 estimated = a.truth;
      estimated.Multiply(r.pose);
      const PoseError e = ComparePose(estimated, Matrix4x4(), b.truth);
      // Measured: 3.2e-4 mm, 1.1e-3 degrees without noise; 5.0e-3 mm, 0.024 degrees with.
      EXPECT_LT(e.translation, noise > 0 ? 0.02f : 2e-3f);
      EXPECT_LT(e.degrees, noise > 0 ? 0.1f : 5e-3f);
    }
  }
}

TEST(Report, PoseErrorsAndSurfaceShare) {
  const Matrix4x4 first = ScanPath()[0], later = ScanPath()[5];
  Matrix4x4 estimated = first;
  estimated.Invert();
  estimated.Multiply(later);
  EXPECT_LT(ComparePose(estimated, first, later).translation, 1e-4f);
  Matrix4x4 off = estimated;
  off[3] += 0.5f;
  EXPECT_NEAR(ComparePose(off, first, later).translation, 0.5f, 1e-4f);

  ScanSurface surface;
  SyntheticFrame f = RenderFrame(surface, first);
  // Catalog coordinates are the first frame's camera: its own points lie on the surface.
  EXPECT_EQ(ShareNearSurface(surface, first, *f.points, 0.05f), 1.0f);
}

}  // namespace
}  // namespace quarra::scanharness
