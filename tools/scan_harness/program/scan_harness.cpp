// scan_harness [frames] [noise] [max mm] [max degrees] [optimise]: scans the synthetic crown row
// through a catalog's scan step and prints the report: the frames that were not
// registered, the registered fraction, worst pose errors against the truth, frames per
// view and the share of fused points within 0.05 of the surface. Exit status 0 when
// every frame registered within the error bounds (when given), no view took more than
// 10 frames and 99 % of the points lie within 0.05; 1 otherwise. With optimise 1 the
// view poses are optimised every 30 scans (point culling stays off).
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/GroupedViews.h"
#include "tools/scan_harness/ScanHarness.h"

int main(int argc, char** argv) {
  using namespace quarra;
  using namespace quarra::scanharness;
  PathOptions path;
  path.frames = argc > 1 ? std::atoi(argv[1]) : 200;
  FrameOptions options;
  options.noise = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 0.0f;
  const float maxMm = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 1e30f;
  const float maxDegrees = argc > 4 ? static_cast<float>(std::atof(argv[4])) : 1e30f;
  const bool optimise = argc > 5 && std::atoi(argv[5]) != 0;
  if (path.frames < 4 || options.noise < 0.0f || !(maxMm > 0.0f) || !(maxDegrees > 0.0f)) {
    std::fprintf(stderr, "usage: scan_harness [frames >= 4] [noise >= 0] [max mm > 0] [max degrees > 0] [optimise 0|1]\n");
    return 2;
  }
  LockedRecord<PointCloudParameters> points(PointCloudParameters{});
  LockedRecord<FeatureCloudParameters> features(FeatureCloudParameters{});
  LockedRecord<GroupedViewsParameters> parameters(GroupedViewsParameters{});
  SystemParameters* system = nullptr;
  if (optimise) {
    system = &SystemParameters::Instance();
    AlgorithmParameters algorithm = system->Algorithm().Copy();
    algorithm.pointCullingEnable = false;
    algorithm.bundleAdjustmentEnable = true;
    system->Algorithm().Set(algorithm);
  }
  GroupedViews catalog(0, system, &points, &features, &parameters, "");
  const ScanSurface surface;
  const std::vector<Matrix4x4> poses = ScanPath(path);
  // Every frame is rendered before the scan: the catalog takes the time between two
  // scan steps for a pause of the scanner (after half a second it no longer looks for
  // the next frame near the last one), and rendering is no part of a scan step.
  std::vector<SyntheticFrame> frames(poses.size());
  {
    std::vector<std::future<void>> workers;
    const int threads = 4;
    for (int t = 0; t < threads; ++t)
      workers.push_back(std::async(std::launch::async, [&, t] {
        FrameOptions o = options;
        for (int k = t; k < path.frames; k += threads) {
          o.seed = static_cast<std::uint32_t>(k + 1);
          frames[static_cast<std::size_t>(k)] = RenderFrame(surface, poses[static_cast<std::size_t>(k)], o);
        }
      }));
    for (auto& w : workers) w.get();
  }
  Report report;
  for (int k = 0; k < path.frames; ++k) {
    SyntheticFrame& f = frames[static_cast<std::size_t>(k)];
    Matrix4x4 pose;
    ++report.frames;
    if (!catalog.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) {
      const Matrix4x4& t = poses[static_cast<std::size_t>(k)];
      std::printf("frame %d not registered (camera at %.2f %.2f, %d points)\n", k, t[3], t[7],
                  f.points->GetPointCount());
      continue;
    }
    ++report.registered;
    const PoseError e = ComparePose(pose, poses[0], poses[static_cast<std::size_t>(k)]);
    report.maxTranslationError = std::max(report.maxTranslationError, e.translation);
    report.maxRotationErrorDegrees = std::max(report.maxRotationErrorDegrees, e.degrees);
  }
  for (const auto& [index, view] : catalog.Views())
    report.maxFramesPerView = std::max(report.maxFramesPerView, static_cast<float>(view->FrameCount()));
  PtCloud exported(PointCloudParameters{});
  catalog.ExportViewPoints(exported, false, 0, false);
  report.withinTolerance = ShareNearSurface(surface, poses[0], exported, 0.05f);
  std::printf("frames %d registered %.4f views %zu max frames per view %.0f\n", report.frames,
              report.RegisteredFraction(), catalog.Views().size(), report.maxFramesPerView);
  std::printf("worst pose error %.5f mm %.5f degrees\n", report.maxTranslationError, report.maxRotationErrorDegrees);
  std::printf("exported points %d within 0.05: %.4f\n", exported.GetPointCount(), report.withinTolerance);
  const bool passed = report.registered == report.frames && report.maxTranslationError <= maxMm &&
                      report.maxRotationErrorDegrees <= maxDegrees && report.maxFramesPerView <= 10.0f &&
                      report.withinTolerance >= 0.99f;
  return passed ? 0 : 1;
}
