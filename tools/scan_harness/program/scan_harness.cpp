// scan_harness [frames] [noise]: scans the synthetic crown row through a catalog's
// scan step and prints the report: registered fraction, worst pose errors against the
// truth, frames per view and the share of fused points within 0.05 of the surface.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/GroupedViews.h"
#include "tools/scan_harness/ScanHarness.h"

int main(int argc, char** argv) {
  using namespace quarra;
  using namespace quarra::scanharness;
  PathOptions path;
  path.frames = argc > 1 ? std::atoi(argv[1]) : 200;
  FrameOptions options;
  options.noise = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 0.0f;
  if (path.frames < 4 || options.noise < 0.0f) {
    std::fprintf(stderr, "usage: scan_harness [frames >= 4] [noise >= 0]\n");
    return 2;
  }
  LockedRecord<PointCloudParameters> points(PointCloudParameters{});
  LockedRecord<FeatureCloudParameters> features(FeatureCloudParameters{});
  LockedRecord<GroupedViewsParameters> parameters(GroupedViewsParameters{});
  GroupedViews catalog(0, nullptr, &points, &features, &parameters, "");
  const ScanSurface surface;
  const std::vector<Matrix4x4> poses = ScanPath(path);
  Report report;
  for (int k = 0; k < path.frames; ++k) {
    options.seed = static_cast<std::uint32_t>(k + 1);
    SyntheticFrame f = RenderFrame(surface, poses[static_cast<std::size_t>(k)], options);
    Matrix4x4 pose;
    ++report.frames;
    if (!catalog.Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) continue;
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
  return report.registered == report.frames ? 0 : 1;
}
