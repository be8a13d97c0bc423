// The catalog's upkeep after a fused frame, on harness catalogs and 8 OpenMP threads:
// - BM_Cull: one culling step per harness frame (its range image and pose) over the
//   catalog's views; mean time per frame and the stride the adaptive timer reached.
//   Culling is part of the 20 ms frame budget.
// - BM_Optimize: one synchronous view optimisation against the view count; the counter
//   "async_from_scan" is the scan count at which a catalog scanned with bundle
//   adjustment on (every 10 scans) moved its optimisation to the worker, 0 when it never
//   did within the frames scanned.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/GroupedViews.h"
#include "tools/scan_harness/ScanHarness.h"

namespace {

using namespace quarra;
using namespace quarra::scanharness;

struct Catalog {
  LockedRecord<PointCloudParameters> points{PointCloudParameters{}};
  LockedRecord<FeatureCloudParameters> features{FeatureCloudParameters{}};
  LockedRecord<GroupedViewsParameters> parameters{GroupedViewsParameters{}};
  std::unique_ptr<GroupedViews> views;
  std::int32_t asyncFromScan = 0;
};

void Switches(bool culling, bool bundleAdjustment) {
  AlgorithmParameters a = SystemParameters::Instance().Algorithm().Copy();
  a.pointCullingEnable = culling;
  a.bundleAdjustmentEnable = bundleAdjustment;
  a.normalBundleAdjustFrameInterval = 10;
  SystemParameters::Instance().Algorithm().Set(a);
}

// The first `frames` harness frames scanned into a new catalog. With noise every frame
// starts a view of its own, so the view count follows the frame count.
std::unique_ptr<Catalog> ScanCatalog(int frames, float noise, bool bundleAdjustment,
                                     const std::vector<Matrix4x4>& path) {
  Switches(false, bundleAdjustment);
  auto c = std::make_unique<Catalog>();
  c->views = std::make_unique<GroupedViews>(0, &SystemParameters::Instance(), &c->points, &c->features,
                                            &c->parameters, "");
  FrameOptions options;
  options.noise = noise;
  for (int k = 0; k < frames; ++k) {
    options.seed = static_cast<std::uint32_t>(k + 1);
    SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)], options);
    Matrix4x4 pose;
    c->views->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr);
    if (c->asyncFromScan == 0 && c->views->Optimizer().IsAsync()) c->asyncFromScan = c->views->GetScanCount();
  }
  Switches(false, false);
  return c;
}

void BM_Cull(benchmark::State& state) {
  omp_set_num_threads(8);
  PathOptions centred;
  centred.standOff = 0.0f;  // the camera's working volume around the surface
  const std::vector<Matrix4x4> path = ScanPath(centred);
  const int frames = static_cast<int>(state.range(0));
  auto catalog = ScanCatalog(frames, 0.0f, false, path);
  std::vector<SyntheticFrame> later;
  std::vector<std::unique_ptr<TImagePool<Point, 2>>> ranges;
  for (int k = frames; k < frames + 20; ++k) {
    later.push_back(RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]));
    ranges.push_back(PooledRangeImage(later.back()));
  }
  PointCuller& culler = catalog->views->Optimizer().Culler();
  std::size_t next = 0;
  for (auto _ : state) {
    const SyntheticFrame& f = later[next % later.size()];
    // The frame's catalog pose: the truth relative to the first camera.
    Matrix4x4 pose = path[0];
    pose.Invert();
    pose.Multiply(f.truth);
    // The catalog owns its views as mutable objects; the scan step culls them so.
    culler.Cull(const_cast<ViewMap&>(catalog->views->Views()), catalog->views->GetPointCount(),
                *ranges[next % ranges.size()], pose, 0);
    ++next;
  }
  state.counters["views"] = static_cast<double>(catalog->views->Views().size());
  state.counters["stride"] = culler.cullingStride;
}
BENCHMARK(BM_Cull)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_Optimize(benchmark::State& state) {
  omp_set_num_threads(8);
  const std::vector<Matrix4x4> path = ScanPath();
  const int frames = static_cast<int>(state.range(0));
  auto catalog = ScanCatalog(frames, 0.01f, true, path);
  Switches(false, true);
  for (auto _ : state) catalog->views->ForceViewOptimize();
  Switches(false, false);
  state.counters["views"] = static_cast<double>(catalog->views->Views().size());
  state.counters["async_from_scan"] = catalog->asyncFromScan;
}
BENCHMARK(BM_Optimize)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
