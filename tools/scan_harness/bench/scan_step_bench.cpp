// One registration step per harness frame, split as the scan step spends it: the
// feature match and the ICP of the frame against the view of the previous frame, and
// the fusion (AddFrame and the feature index update) of the frame into a view. Median
// and 90th percentile per part, on 8 OpenMP threads. The peer registers the same frame
// onto the same view with the point-cloud library: sample consensus with
// prerejection on its FPFH descriptors, then ICP with normals; "ratio" is our match
// and ICP over the peer's descriptors, consensus and ICP.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <pcl/features/fpfh_omp.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/sample_consensus_prerejective.h>
#include <pcl/search/kdtree.h>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/GroupedViews.h"
#include "engine/registration/views/SingleView.h"
#include "tools/scan_harness/ScanHarness.h"

namespace {

using namespace quarra;
using namespace quarra::scanharness;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 6;

struct Pair {
  SyntheticFrame previous, frame;
};

const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = [] {
    ScanSurface surface;
    const std::vector<Matrix4x4> path = ScanPath();
    std::vector<Pair> out;
    for (int i = 0; i < kPairs; ++i) {
      const std::size_t k = 10 + static_cast<std::size_t>(i) * 30;
      out.push_back({RenderFrame(surface, path[k]), RenderFrame(surface, path[k + 1])});
    }
    return out;
  }();
  return pairs;
}

std::unique_ptr<SingleView> ViewOf(const SyntheticFrame& f) {
  auto view = std::make_unique<SingleView>(FrameOptions().cloud, FrameOptions().features, CreatePointPool());
  view->SetPose(f.truth);
  view->AddFrame(*f.points, f.truth, f.features.get());
  view->UpdateFeatureIndex();
  return view;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Percentiles(benchmark::State& state, const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
  state.counters[std::string(name) + "_p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
}

double OursPerPair(benchmark::State* state) {
  std::vector<double> match, icp, fuse, index;
  for (const Pair& p : Pairs()) {
    auto view = ViewOf(p.previous);
    Matrix4x4 t;
    float score = 0.0f;
    auto t0 = Clock::now();
    view->MatchFeatures(*p.frame.features, t, score, nullptr, nullptr);
    match.push_back(1e3 * Seconds(t0));
    ViewRegistration r{t, 1e9f, 0};
    t0 = Clock::now();
    view->RefineByIcp(*p.frame.points, r, false, 1.0f, true);
    icp.push_back(1e3 * Seconds(t0));
    Matrix4x4 pose = p.previous.truth;
    pose.Multiply(r.pose);
    t0 = Clock::now();
    view->AddFrame(*p.frame.points, pose, p.frame.features.get());
    fuse.push_back(1e3 * Seconds(t0));
    t0 = Clock::now();
    view->UpdateFeatureIndex();
    index.push_back(1e3 * Seconds(t0));
  }
  if (state) {
    Percentiles(*state, "match", match);
    Percentiles(*state, "icp", icp);
    Percentiles(*state, "addframe", fuse);
    Percentiles(*state, "index", index);
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < match.size(); ++i) sum += match[i] + icp[i];
  return sum / static_cast<double>(match.size());
}

void BM_ScanStepParts(benchmark::State& state) {
  omp_set_num_threads(8);
  Pairs();
  for (auto _ : state) benchmark::DoNotOptimize(OursPerPair(&state));
}
BENCHMARK(BM_ScanStepParts)->Unit(benchmark::kMillisecond)->Iterations(1);

// Whole scan steps of a catalog over the first 40 frames of the path.
void BM_Scan(benchmark::State& state) {
  omp_set_num_threads(8);
  const ScanSurface surface;
  const std::vector<Matrix4x4> path = ScanPath();
  std::vector<double> ms;
  // Rendered before the steps: the catalog reads a gap of half a second between two
  // steps as a pause of the scanner and then matches against random views.
  std::vector<SyntheticFrame> frames;
  for (std::size_t k = 0; k < 40; ++k) frames.push_back(RenderFrame(surface, path[k]));
  for (auto _ : state) {
    LockedRecord<PointCloudParameters> points(PointCloudParameters{});
    LockedRecord<FeatureCloudParameters> features(FeatureCloudParameters{});
    LockedRecord<GroupedViewsParameters> parameters(GroupedViewsParameters{});
    GroupedViews catalog(0, nullptr, &points, &features, &parameters, "");
    for (std::size_t k = 0; k < 40; ++k) {
      SyntheticFrame& f = frames[k];
      Matrix4x4 pose;
      const auto t0 = Clock::now();
      catalog.Scan(static_cast<std::int32_t>(k), f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr);
      ms.push_back(1e3 * Seconds(t0));
    }
  }
  Percentiles(state, "scan", ms);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(1);

using Cloud = pcl::PointCloud<pcl::PointNormal>;

Cloud::Ptr ToPcl(const std::vector<Point*>& points) {
  auto out = pcl::make_shared<Cloud>();
  for (const Point* p : points) {
    pcl::PointNormal q;
    q.x = p->x, q.y = p->y, q.z = p->z;
    q.normal_x = p->nx, q.normal_y = p->ny, q.normal_z = p->nz;
    out->push_back(q);
  }
  return out;
}

// Descriptors at the same key points as ours (one per feature cell), over the whole surface.
Cloud::Ptr KeyPoints(const FeatureCloud& features) {
  std::vector<FeatureFPFH*> keys;
  features.GetFeatures(keys);
  return ToPcl(std::vector<Point*>(keys.begin(), keys.end()));
}

pcl::PointCloud<pcl::FPFHSignature33>::Ptr Describe(const Cloud::Ptr& keys, const Cloud::Ptr& cloud, float radius) {
  pcl::FPFHEstimationOMP<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> fpfh;
  fpfh.setInputCloud(keys);
  fpfh.setSearchSurface(cloud);
  fpfh.setInputNormals(cloud);
  fpfh.setSearchMethod(pcl::make_shared<pcl::search::KdTree<pcl::PointNormal>>());
  fpfh.setRadiusSearch(radius);
  auto out = pcl::make_shared<pcl::PointCloud<pcl::FPFHSignature33>>();
  fpfh.compute(*out);
  return out;
}

void BM_PclPeer(benchmark::State& state) {
  omp_set_num_threads(8);
  const FeatureCloudParameters params = FrameOptions().features;
  std::vector<double> ms;
  for (auto _ : state) {
    for (const Pair& p : Pairs()) {
      // The view's points in the previous frame's camera coordinates, as ours holds them.
      auto view = ViewOf(p.previous);
      const Cloud::Ptr target = ToPcl(view->GetPointCloud()->GetPoints());
      const Cloud::Ptr source = ToPcl(p.frame.points->GetPoints());
      const Cloud::Ptr targetKeys = KeyPoints(*view->GetFeatureCloud());
      const Cloud::Ptr sourceKeys = KeyPoints(*p.frame.features);
      const auto t0 = Clock::now();
      const auto targetFeatures = Describe(targetKeys, target, params.featureRadius);
      const auto sourceFeatures = Describe(sourceKeys, source, params.featureRadius);
      pcl::SampleConsensusPrerejective<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> align;
      align.setInputSource(sourceKeys);
      align.setSourceFeatures(sourceFeatures);
      align.setInputTarget(targetKeys);
      align.setTargetFeatures(targetFeatures);
      align.setMaximumIterations(params.ransacIterations * 4);
      align.setNumberOfSamples(3);
      align.setCorrespondenceRandomness(3);
      align.setSimilarityThreshold(0.9f);
      align.setMaxCorrespondenceDistance(params.ransacInlierThreshold * params.featureSpacing);
      align.setInlierFraction(0.25f);
      Cloud coarse;
      align.align(coarse);
      pcl::IterativeClosestPointWithNormals<pcl::PointNormal, pcl::PointNormal> icp;
      icp.setInputSource(source);
      icp.setInputTarget(target);
      icp.setMaxCorrespondenceDistance(1.0);
      icp.setMaximumIterations(30);
      Cloud fine;
      icp.align(fine, align.getFinalTransformation());
      ms.push_back(1e3 * Seconds(t0));
      benchmark::DoNotOptimize(icp.getFinalTransformation());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["peer_median_ms"] = ms[ms.size() / 2];
  double mean = 0.0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  state.counters["ratio"] = OursPerPair(nullptr) / mean;
}
BENCHMARK(BM_PclPeer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
