// Descriptors, matching and ICP of the registration stage against the point-cloud
// library's own on the same frame-sized clouds, the same radius and the same start
// poses. Every benchmark reports the ratio of our time to theirs ("ratio", below 1 is
// faster) and the pose error each reaches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <pcl/features/fpfh_omp.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>
#include <pcl/search/kdtree.h>

#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/icp/IcpRegistration.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace {

using namespace quarra;
using Clock = std::chrono::steady_clock;

// A frame: about 16 x 16 mm at 0.08 mm, some 40000 points.
const std::vector<Point>& Frame() {
  // Built on the first call and then shared by the benchmarks below. A side of 16 mm at 0.08 mm is
  // 200 steps, and 200 x 200 gives the 40000 points.
  static const std::vector<Point> points = testing::BumpyField(8.0f, 0.08f);
  return points;
}

// The pose a registration of Frame() onto MovedFrame() should reach: it moves the second frame,
// and the pose error counters are measured against it.
const Matrix4x4& Truth() {
  static const Matrix4x4 m = testing::Motion(10.0f, {0.3f, 1.0f, 0.2f}, {0.8f, -0.5f, 0.3f});
  return m;
}

const std::vector<Point>& MovedFrame() {
  static const std::vector<Point> points = testing::Moved(testing::BumpyField(8.0f, 0.08f, 0.02f), Truth());
  return points;
}

// Copies position and normal into new PCL points in the order given, so the result does not depend
// on how long the source records live.
pcl::PointCloud<pcl::PointNormal>::Ptr ToPcl(const std::vector<Point*>& points) {
  auto cloud = pcl::make_shared<pcl::PointCloud<pcl::PointNormal>>();
  cloud->reserve(points.size());
  for (const Point* p : points) {
    pcl::PointNormal q;
    q.x = p->x;
    q.y = p->y;
    q.z = p->z;
    q.normal_x = p->nx;
    q.normal_y = p->ny;
    q.normal_z = p->nz;
    cloud->push_back(q);
  }
  return cloud;
}

// Returns the shortest of the runs, since other work on the machine can only lengthen one. The
// start value of 1e30 lies above any real time, so the first run replaces it.
template <typename F>
double Seconds(F&& f, int repeats = 3) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Ours: insert, describe, index. Theirs: descriptors at the same feature positions
// from the same thinned surface.
void BM_Descriptors(benchmark::State& state) {
  const FeatureCloudParameters params = testing::GradeParameters(static_cast<int>(state.range(0)));
  // The cloud is made inside the lambda, so its construction and release count as part of our
  // time.
  auto ours = [&] {
    FeatureCloud cloud(params);
    for (const Point& p : Frame()) cloud.Insert(p);
    cloud.ComputeFeatures();
    cloud.BuildIndex();
    benchmark::DoNotOptimize(cloud.GetPointCount());
  };
  // Untimed source of the inputs for the other side. No descriptors are computed on it, because
  // only the positions and normals of its features are used. It has to stay alive while ToPcl
  // reads through the pointers to its records.
  FeatureCloud reference(params);
  for (const Point& p : Frame()) reference.Insert(p);
  std::vector<FeatureFPFH*> features;
  reference.GetFeatures(features);
  PtCloud& thinned = const_cast<PtCloud&>(reference.PointCloud());
  const auto surface = ToPcl(thinned.GetPoints());
  // The range constructor converts the feature pointers to pointers to their base, Point, which is
  // what ToPcl takes.
  const auto keys = ToPcl(std::vector<Point*>(features.begin(), features.end()));
  auto theirs = [&] {
    pcl::FPFHEstimationOMP<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> fpfh;
    fpfh.setInputCloud(keys);
    fpfh.setSearchSurface(surface);
    // The normals go with the search surface, not with the keys: PCL looks them up by the index of
    // a surface neighbour, so the two clouds must match point for point.
    fpfh.setInputNormals(surface);
    fpfh.setSearchMethod(pcl::make_shared<pcl::search::KdTree<pcl::PointNormal>>());
    fpfh.setRadiusSearch(params.featureRadius);
    pcl::PointCloud<pcl::FPFHSignature33> out;
    fpfh.compute(out);
    benchmark::DoNotOptimize(out.size());
  };
  const double pcl = Seconds(theirs);
  for (auto _ : state) ours();
  state.counters["features"] = static_cast<double>(features.size());
  // Both sides are best-of-three times from Seconds, not the mean the benchmark itself reports.
  // Ours at 30 ms against theirs at 120 ms gives 0.25.
  state.counters["ratio"] = Seconds(ours) / pcl;
}
BENCHMARK(BM_Descriptors)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// ComputeFeatures alone on a frame's freshly inserted cloud (the insertion untimed),
// with a checksum of the descriptors so a faster form can be checked for the same result.
void BM_ComputeFeatures(benchmark::State& state) {
  const FeatureCloudParameters params = testing::GradeParameters(static_cast<int>(state.range(0)));
  double checksum = 0;
  std::size_t features = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cloud = std::make_unique<FeatureCloud>(params);
    for (const Point& p : Frame()) cloud->Insert(p);
    state.ResumeTiming();
    cloud->ComputeFeatures();
    state.PauseTiming();
    std::vector<FeatureFPFH*> all;
    cloud->GetFeatures(all);
    features = all.size();
    // Starts again in each iteration, so the counter shows the sum of one frame and does not grow
    // with the number of iterations.
    checksum = 0;
    // The weight depends on the feature and the bin, so values that trade places normally change
    // the sum: bin 2 of feature 98 counts (98 % 97) + 2 = 3 times, bin 3 of it 4 times.
    for (std::size_t i = 0; i < all.size(); ++i)
      for (int b = 0; b < kFpfhBins; ++b) checksum += all[i]->histogram[b] * static_cast<double>((i % 97) + b);
    // Released while the clock is stopped. Left to the end of the loop body, the release would
    // fall into the timed part.
    cloud.reset();
    state.ResumeTiming();
  }
  state.counters["features"] = static_cast<double>(features);
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_ComputeFeatures)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Time of one consensus candidate: a whole match divided by its draws.
void BM_MatchPerCandidate(benchmark::State& state) {
  const FeatureCloudParameters params = testing::GradeParameters(static_cast<int>(state.range(0)));
  FeatureCloud frame(params), view(params);
  testing::FillFeatureCloud(frame, Frame());
  testing::FillFeatureCloud(view, MovedFrame());
  Matrix4x4 m;
  float score = 0.0f;
  for (auto _ : state) {
    // Every iteration hands Match a fresh matrix, so none starts from the pose found before it.
    // The last result feeds the pose errors below.
    m = Matrix4x4();
    benchmark::DoNotOptimize(frame.Match(view, m, score, nullptr, nullptr));
  }
  const double perMatch = Seconds([&] {
    Matrix4x4 t;
    frame.Match(view, t, score, nullptr, nullptr);
  });
  // Seconds to microseconds, then per draw: a match of 0.02 s with 1000 draws gives 20. Work that
  // Match does outside the draws is spread over them.
  state.counters["us_per_candidate"] = perMatch * 1e6 / params.ransacIterations;
  state.counters["score"] = score;
  state.counters["pose_err_deg"] = testing::AngleBetween(m, Truth());
  state.counters["pose_err_mm"] = testing::TranslationBetween(m, Truth());
}
BENCHMARK(BM_MatchPerCandidate)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Point-to-plane ICP from the same start, ours against theirs with normals.
void BM_Register(benchmark::State& state) {
  PtCloudParameters spacing;
  spacing.pointSpacing = 0.3f;
  PtCloud source(spacing), target(spacing);
  testing::FillCloud(source, Frame());
  testing::FillCloud(target, MovedFrame());
  // Differs from Truth() in angle (12 against 10), axis and translation, so both sides have a real
  // error to remove.
  const Matrix4x4 start = testing::Motion(12.0f, {0.3f, 1.0f, 0.1f}, {1.2f, -0.3f, 0.2f});
  IcpResult result;
  auto ours = [&] {
    IcpRegistration icp;
    icp.maxCorrespondenceDistance = 1.0f;
    // The pose is both the start and the answer of Register. Without this line a second run would
    // begin at the pose the first one reached.
    result.pose = start;
    icp.Register(source, target, result, false, false);
  };
  const auto src = ToPcl(source.GetPoints());
  const auto tgt = ToPcl(target.GetPoints());
  Eigen::Matrix4f guess;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) guess(r, c) = start(r, c);
  Eigen::Matrix4f final = guess;
  auto theirs = [&] {
    pcl::IterativeClosestPointWithNormals<pcl::PointNormal, pcl::PointNormal> icp;
    icp.setInputSource(src);
    icp.setInputTarget(tgt);
    icp.setMaxCorrespondenceDistance(1.0);
    // Caps their iterations at 15; the correspondence distance of 1.0 is the same on both sides.
    icp.setMaximumIterations(15);
    pcl::PointCloud<pcl::PointNormal> aligned;
    icp.align(aligned, guess);
    final = icp.getFinalTransformation();
  };
  const double pcl = Seconds(theirs);
  for (auto _ : state) ours();
  // The pose of their last run goes back into our matrix type, so the same two functions measure
  // the error of both sides.
  Matrix4x4 theirsPose;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) theirsPose(r, c) = final(r, c);
  state.counters["ratio"] = Seconds(ours) / pcl;
  state.counters["pose_err_deg"] = testing::AngleBetween(result.pose, Truth());
  state.counters["pose_err_mm"] = testing::TranslationBetween(result.pose, Truth());
  state.counters["pcl_pose_err_deg"] = testing::AngleBetween(theirsPose, Truth());
  state.counters["pcl_pose_err_mm"] = testing::TranslationBetween(theirsPose, Truth());
}
BENCHMARK(BM_Register)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
