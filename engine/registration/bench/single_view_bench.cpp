// Fusion, change reporting and the view file of a single view. AddFrame runs with
// the four-lane and the scalar point transform; the change drain is set against a
// plain Eigen loop that transforms the same number of points ("ratio" = ours over
// Eigen's, the price of the octree insert and the change scan on top of the
// arithmetic).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/SingleView.h"
#include "platform/Os.h"

namespace {

using namespace quarra;
using Clock = std::chrono::steady_clock;

// Used for the frame clouds and the views alike, so both are set up with the same point
// parameters.
const PtCloudParameters kPoints{0.05f, 5};

// About 10,000 points of one frame, 0.1 apart.
const std::vector<Point>& FramePoints() {
  static const std::vector<Point> points = testing::BumpyField(5.0f, 0.1f);
  return points;
}

// Builds a cloud from the points and hands its ownership to the caller.
std::unique_ptr<PtCloud> FrameCloud(const std::vector<Point>& points) {
  auto cloud = std::make_unique<PtCloud>(kPoints);
  testing::FillCloud(*cloud, points);
  return cloud;
}

// Time per frame of the Eigen loop that moves the same points, for the ratios.
double EigenTransformSeconds(const std::vector<Point>& points) {
  // Applied to a point, this turns it by 0.3 rad about Y first and then shifts it. Normals go
  // through m.linear() below, which leaves the shift out.
  Eigen::Affine3f m = Eigen::Translation3f(1.0f, 2.0f, 3.0f) * Eigen::AngleAxisf(0.3f, Eigen::Vector3f::UnitY());
  // Two slots per point, the position at 2 * i and the normal after it: point 3 fills slots 6 and
  // 7. Allocated ahead of the clock, so only the arithmetic is timed.
  std::vector<Eigen::Vector3f> out(points.size() * 2);
  double best = 1e30;
  for (int r = 0; r < 20; ++r) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < points.size(); ++i) {
      out[2 * i] = m * Eigen::Vector3f(points[i].x, points[i].y, points[i].z);
      out[2 * i + 1] = m.linear() * Eigen::Vector3f(points[i].nx, points[i].ny, points[i].nz);
    }
    // Makes the compiler treat the results as used, so it cannot drop the loop being timed.
    benchmark::DoNotOptimize(out.data());
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

void BM_AddFrame(benchmark::State& state) {
  const bool vector = state.range(0) != 0;
  os::DetectCpuFeatures();
  const int features = os::CpuFeatures();
  // An empty feature set selects the scalar transform. The detected set was read before this and
  // is put back after the loop; otherwise the benchmarks that follow would run without it too.
  if (!vector) os::OverrideCpuFeaturesForTesting(0);
  auto frame = FrameCloud(FramePoints());
  const Matrix4x4 pose = testing::Motion(20.0f, {0, 1, 0}, {1, 2, 3});
  double total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new view for each iteration, because a second AddFrame into the same one would meet the
    // points of the first.
    SingleView view(kPoints, testing::GradeParameters(1), CreatePointPool());
    view.SetPose(pose);
    FeatureCloud frameFeatures(testing::GradeParameters(1));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    view.AddFrame(*frame, Matrix4x4(), &frameFeatures);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  os::OverrideCpuFeaturesForTesting(features);
  state.counters["points"] = static_cast<double>(frame->GetPointCount());
  // Mean seconds per AddFrame over the best Eigen time for the same points: 0.5 s over 100
  // iterations is 5 ms, and against 0.1 ms that gives 50.
  state.counters["ratio"] = total / static_cast<double>(state.iterations()) / EigenTransformSeconds(FramePoints());
}
BENCHMARK(BM_AddFrame)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMicrosecond);

// 100,000 changes popped in catalog coordinates.
void BM_PopChangeDrain(benchmark::State& state) {
  // About 316 points along a side at this spacing, and 316 x 316 comes to just under 100,000.
  const std::vector<Point> points = testing::BumpyField(15.8f, 0.1f);
  auto frame = FrameCloud(points);
  SingleView view(kPoints, testing::GradeParameters(1), CreatePointPool());
  view.SetPose(testing::Motion(20.0f, {0, 1, 0}, {1, 2, 3}));
  view.AddFrame(*frame, Matrix4x4(), nullptr);
  double total = 0.0;
  std::int64_t popped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration has drained the changes, so they are requested again with the clock
    // stopped.
    view.RequestFullResend();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    ViewPointChange change;
    std::int64_t n = 0;
    while (n < 100000 && view.PopChange(change)) ++n;
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    popped += n;
    benchmark::DoNotOptimize(change);
  }
  // Divides by the changes really popped, since the drain also ends when PopChange returns false
  // before 100,000.
  const double perPoint = total / static_cast<double>(popped);
  state.counters["changes"] = static_cast<double>(popped) / static_cast<double>(state.iterations());
  state.counters["ratio"] = perPoint / (EigenTransformSeconds(points) / static_cast<double>(points.size()));
}
BENCHMARK(BM_PopChangeDrain)->Unit(benchmark::kMillisecond);

// A 50,000-point view with its features, written and read back.
class ViewFile {
 public:
  // The process id in the name keeps two runs at the same time out of each other's directory. The
  // destructor removes the directory with all it holds.
  ViewFile() : dir_(std::filesystem::temp_directory_path() / ("single_view_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_ / "Cache");
    auto frame = FrameCloud(testing::BumpyField(11.2f, 0.1f));
    view_ = std::make_unique<SingleView>(kPoints, testing::GradeParameters(1), CreatePointPool());
    FeatureCloud features(testing::GradeParameters(1));
    testing::FillFeatureCloud(features, testing::BumpyField(11.2f, 0.1f));
    // The features are filled before the frame is added, and the view's feature index is brought
    // up to date only after that.
    view_->AddFrame(*frame, Matrix4x4(), &features);
    view_->UpdateFeatureIndex();
  }
  ~ViewFile() { std::filesystem::remove_all(dir_); }
  SingleView& View() { return *view_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<SingleView> view_;
};

void BM_WriteView(benchmark::State& state) {
  ViewFile file;
  for (auto _ : state) {
    // Marked before each write, so no iteration depends on what the one before it has already
    // saved.
    file.View().MarkUnsaved();
    benchmark::DoNotOptimize(file.View().Write(file.Dir(), 1));
  }
  state.counters["points"] = file.View().GetPointCloud()->GetPointCount();
}
BENCHMARK(BM_WriteView)->Unit(benchmark::kMillisecond);

void BM_ReadView(benchmark::State& state) {
  ViewFile file;
  // Written once outside the loop. The reads must use the same directory and number, here 1.
  file.View().Write(file.Dir(), 1);
  for (auto _ : state) {
    // Each read fills a new view, whose construction and release are part of the measured time.
    SingleView view(kPoints, testing::GradeParameters(1), CreatePointPool());
    benchmark::DoNotOptimize(view.Read(file.Dir(), 1));
  }
  state.counters["points"] = file.View().GetPointCloud()->GetPointCount();
}
BENCHMARK(BM_ReadView)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
