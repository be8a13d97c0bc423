// View optimisation and point culling through the catalog: a drifted catalog pulled
// back onto its match graph, Clear and destruction while an asynchronous optimisation
// is queued or runs, and a transient blob carved out of the views by later frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/GroupedViews.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;
using scanharness::SyntheticFrame;

class CatalogOptimization : public ::testing::Test {
 protected:
  CatalogOptimization()
      : points_(PointCloudParameters{}), features_(FeatureCloudParameters{}), parameters_(GroupedViewsParameters{}) {}
  void SetUp() override {
    saved_ = SystemParameters::Instance().Algorithm().Copy();
    Switches(false);
  }
  void TearDown() override { SystemParameters::Instance().Algorithm().Set(saved_); }
  static void Switches(bool bundleAdjustment, bool culling = false, std::int32_t interval = 1000) {
    AlgorithmParameters a = SystemParameters::Instance().Algorithm().Copy();
    a.pointCullingEnable = culling;
    a.bundleAdjustmentEnable = bundleAdjustment;
    a.normalBundleAdjustFrameInterval = interval;
    a.asyncBundleAdjustFrameInterval = 3;
    SystemParameters::Instance().Algorithm().Set(a);
  }
  std::unique_ptr<GroupedViews> NewCatalog() {
    return std::make_unique<GroupedViews>(0, &SystemParameters::Instance(), &points_, &features_, &parameters_, "");
  }
  LockedRecord<PointCloudParameters> points_;
  LockedRecord<FeatureCloudParameters> features_;
  LockedRecord<GroupedViewsParameters> parameters_;
  AlgorithmParameters saved_;
};

TEST_F(CatalogOptimization, DriftedViewsArePulledBackOntoTheirRegistrations) {
  auto catalog = NewCatalog();
  const std::vector<Matrix4x4> path = ScanPath();
  std::map<std::int32_t, Matrix4x4> truth;  // view -> camera pose of the frame that made it
  for (int k = 0; k < 24; ++k) {
    SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
    for (const auto& [index, view] : catalog->Views())
      if (!truth.count(index)) truth[index] = path[static_cast<std::size_t>(k)];
  }
  ASSERT_GE(catalog->Views().size(), 3u);
  const auto worst = [&] {
    float degrees = 0.0f, mm = 0.0f;
    for (const auto& [index, view] : catalog->Views()) {
      const scanharness::PoseError e = scanharness::ComparePose(*view->GetPose(), path[0], truth[index]);
      degrees = std::max(degrees, e.degrees);
      mm = std::max(mm, e.translation);
    }
    return std::pair{mm, degrees};
  };
  // A rotation drift that grows view by view, the first view left where it is.
  int rank = 0;
  for (const auto& [index, view] : catalog->Views()) {
    Matrix4x4 drift;
    drift.Rotate(0.05f * static_cast<float>(rank++), 0.0f, 1.0f, 0.0f);
    Matrix4x4 pose = *view->GetPose();
    pose.Multiply(drift);
    view->SetPose(pose);
  }
  const auto [driftMm, driftDegrees] = worst();
  catalog->ForceViewOptimize();  // bundle adjustment off: nothing moves
  EXPECT_EQ(worst().second, driftDegrees);
  Switches(true);
  catalog->ForceViewOptimize();
  const auto [mm, degrees] = worst();
  EXPECT_LT(degrees, 0.25f * driftDegrees) << driftDegrees;
  EXPECT_LT(mm, 2e-3f) << driftMm;  // the registrations' own error
  const scanharness::PoseError anchor =
      scanharness::ComparePose(*catalog->Views().begin()->second->GetPose(), Matrix4x4(), Matrix4x4());
  EXPECT_LT(anchor.translation, 1e-5f);  // the anchor stays where it was
  EXPECT_LT(anchor.degrees, 1e-3f);
}

// Points of the catalog's views within 2 of (x, y) (placed by the first frame's truth)
// that `keep` accepts.
template <typename Keep>
std::int32_t CountViewPoints(const GroupedViews& catalog, const Matrix4x4& firstTruth, float x, float y, Keep keep) {
  std::int32_t count = 0;
  for (const auto& [index, view] : catalog.Views()) {
    for (const Point* p : view->GetPointCloud()->GetPoints()) {
      float c[3], w[3];
      view->GetPose()->TransformPoint(p->x, p->y, p->z, c);
      firstTruth.TransformPoint(c[0], c[1], c[2], w);
      if (std::hypot(w[0] - x, w[1] - y) < 2.0f && keep(w)) ++count;
    }
  }
  return count;
}

// A blob in front of the surface in the first frames (a tongue or a finger that moves
// away) is seen through by the later frames: with culling its points leave the views.
TEST_F(CatalogOptimization, CullingCarvesABlobThatLaterFramesSeeThrough) {
  // The camera's working volume is centred on the surface.
  scanharness::PathOptions options;
  options.standOff = 0.0f;
  const std::vector<Matrix4x4> path = ScanPath(options);
  ScanSurface::Spot blob;
  blob.x = path[8][3];
  blob.y = path[8][7];
  blob.height = 1.5f;
  blob.sigma = 0.5f;
  std::int32_t left[2] = {0, 0}, onSurface[2] = {0, 0};
  for (bool culling : {false, true}) {
    Switches(false, culling);
    auto catalog = NewCatalog();
    for (int k = 0; k < 30; ++k) {
      SyntheticFrame f = RenderFrame(k < 6 ? ScanSurface(blob) : ScanSurface(), path[static_cast<std::size_t>(k)]);
      const auto range = scanharness::PooledRangeImage(f);
      Matrix4x4 pose;
      ASSERT_TRUE(catalog->Scan(k, f.points.get(), f.features.get(), &pose, range.get(), nullptr, nullptr)) << k;
    }
    const ScanSurface surface;
    left[culling ? 1 : 0] = CountViewPoints(*catalog, path[0], blob.x, blob.y, [&](const float* w) {
      return w[2] > surface.Height(w[0], w[1]) + 0.5f;
    });
    onSurface[culling ? 1 : 0] =
        CountViewPoints(*catalog, path[0], blob.x, blob.y, [&](const float* w) { return surface.Distance(w) <= 0.1f; });
  }
  // Each frame carves a budget per depth pixel out of the views of its phase, so the
  // blob goes over many frames (measured over these 24: 593 blob points down to 314
  // to 355); the surface under it stays (measured: 0.91 to 1.05 times the points within 0.1,
  // which vary from run to run with the registration's random draws).
  EXPECT_GT(left[0], 200) << "without culling the blob stays";
  EXPECT_LT(left[1], left[0] * 4 / 5);
  EXPECT_GT(onSurface[1], onSurface[0] * 3 / 4);
}

// A loop along the row and back whose registrations drift: each new view is turned a
// little further than the one before, and the frames after it register onto it. With
// the optimisation scheduled every 5 scans the views end closer to the truth.
TEST_F(CatalogOptimization, ScheduledOptimizationHoldsBackAnInjectedDriftOnALoop) {
  scanharness::PathOptions loop;
  loop.frames = 30;
  loop.travel = 6.0f;
  const std::vector<Matrix4x4> path = ScanPath(loop);
  float worst[2] = {0.0f, 0.0f};
  for (bool optimise : {false, true}) {
    Switches(optimise, false, 5);
    auto catalog = NewCatalog();
    std::map<std::int32_t, Matrix4x4> truth;  // view -> camera pose of the frame that made it
    std::map<std::int32_t, int> madeAt;       // view -> frame
    int rank = 0;
    for (int k = 0; k < loop.frames; ++k) {
      SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
      Matrix4x4 pose;
      ASSERT_TRUE(catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
      for (const auto& [index, view] : catalog->Views()) {
        if (truth.count(index)) continue;
        truth[index] = path[static_cast<std::size_t>(k)];
        madeAt[index] = k;
        Matrix4x4 drift;
        drift.Rotate(0.1f * static_cast<float>(rank++), 0.0f, 1.0f, 0.0f);
        Matrix4x4 drifted = *view->GetPose();
        drifted.Multiply(drift);
        view->SetPose(drifted);
      }
    }
    // Views turned after the last scheduled run (at scan 30) are left out.
    for (const auto& [index, view] : catalog->Views())
      if (madeAt[index] < loop.frames - 1)
        worst[optimise ? 1 : 0] = std::max(worst[optimise ? 1 : 0],
                                           scanharness::ComparePose(*view->GetPose(), path[0], truth[index]).degrees);
  }
  // Measured: 1.8 degrees without, 0.017 with.
  EXPECT_GT(worst[0], 1.0f);
  EXPECT_LT(worst[1], 0.05f * worst[0]);
}

// Moves view poses after a wait that the test controls.
class GatedOptimization : public ViewsOptimization {
 public:
  GatedOptimization(GroupedViews& owner, std::atomic<bool>& gate, std::atomic<int>& ran)
      : ViewsOptimization(owner, GroupedViewsParameters{}), gate_(gate), ran_(ran) {}
  void Optimize() override { std::this_thread::sleep_for(std::chrono::milliseconds(210)); }
  void OptimizeAsync(ViewPoseMap& poses, ViewMatchGraph&, const ViewTable&) override {
    started = true;
    while (!gate_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto& [index, pose] : poses) pose = Matrix4x4();
    ++ran_;
  }
  std::atomic<bool> started{false};

 private:
  std::atomic<bool>& gate_;
  std::atomic<int>& ran_;
};

TEST_F(CatalogOptimization, ClearAndDestructionWaitForTheirTask) {
  Switches(true);
  const AlgorithmParameters algorithm = SystemParameters::Instance().Algorithm().Copy();
  std::atomic<bool> gate{false};
  std::atomic<int> ran{0};
  auto catalog = NewCatalog();
  SyntheticFrame f = RenderFrame(ScanSurface(), ScanPath()[0]);
  Matrix4x4 pose;
  ASSERT_TRUE(catalog->Scan(0, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr));
  auto owned = std::make_unique<GatedOptimization>(*catalog, gate, ran);
  GatedOptimization* optimization = owned.get();
  catalog->Optimizer().SetOptimizer(std::move(owned));
  catalog->Optimizer().DoViewOptimize(1000, false, algorithm);  // 210 ms: asynchronous from now on
  ASSERT_TRUE(catalog->Optimizer().IsAsync());

  // Running: Clear waits for it, and the catalog stays asynchronous.
  catalog->Optimizer().DoViewOptimize(3, false, algorithm);
  for (int i = 0; i < 2000 && !optimization->started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(optimization->started);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate = true;
  });
  catalog->Clear();
  EXPECT_EQ(ran, 1);
  opener.join();
  EXPECT_TRUE(catalog->Views().empty());
  EXPECT_TRUE(catalog->Optimizer().IsAsync());
  EXPECT_FALSE(catalog->Optimizer().IsPending());

  // Queued behind another catalog's task: the destructor takes it back.
  ASSERT_TRUE(catalog->Scan(0, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr));
  std::atomic<bool> release{false};
  WorkerQueue::Instance().Push([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  catalog->Optimizer().DoViewOptimize(6, false, algorithm);
  EXPECT_TRUE(catalog->Optimizer().IsPending());
  catalog.reset();
  release = true;
  WorkerQueue::Instance().WaitIdle();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace quarra
