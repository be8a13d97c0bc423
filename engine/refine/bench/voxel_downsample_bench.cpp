// Voxel downsampling of the meshing input at the refine's cell edge, against the
// point-cloud library's voxel grid at the same leaf size. The library's grid takes
// an unweighted centroid, so it is a speed peer only: the figure is the time ratio.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/point_types.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>

#include "engine/refine/input/MeshingPoints.h"

namespace {

constexpr float kCellEdge = 0.05f;

// Points on a noisy shell of radius 15, about the extent of a scanned arch.
const quarra::MeshingPoints& Shell(int n) {
  // Each size is generated once and shared by the runs with different thread counts. Adding
  // entries to a std::map leaves references to existing ones valid, so an earlier returned set
  // stays usable.
  static std::map<int, quarra::MeshingPoints> sets;
  auto found = sets.find(n);
  if (found != sets.end()) return found->second;
  quarra::MeshingPoints& set = sets[n];
  // The fixed seed repeats the same draws, so runs with the same standard library measure the same
  // points.
  std::mt19937 random(11);
  std::normal_distribution<float> gauss(0.0f, 1.0f), noise(0.0f, 0.02f);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> weight(0.5f, 2.0f);
  set.points.reserve(6 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    float d[3] = {gauss(random), gauss(random), gauss(random)};
    // The small term keeps the divisions below defined even if all three draws are 0.
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-12f;
    const float r = 15.0f + noise(random);
    for (int a = 0; a < 3; ++a) set.points.push_back(r * d[a] / len);
    for (int a = 0; a < 3; ++a) set.points.push_back(d[a] / len);
    for (int a = 0; a < 3; ++a) set.colors.push_back(static_cast<std::uint8_t>(byte(random)));
    set.weights.push_back(weight(random));
  }
  return set;
}

void BM_VoxelDownsampleAgainstVoxelGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const quarra::MeshingPoints& original = Shell(n);
  auto cloud = std::make_shared<pcl::PointCloud<pcl::PointNormal>>();
  cloud->resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pcl::PointNormal& p = (*cloud)[static_cast<std::size_t>(i)];
    const float* s = &original.points[6 * static_cast<std::size_t>(i)];
    p.x = s[0], p.y = s[1], p.z = s[2], p.normal_x = s[3], p.normal_y = s[4], p.normal_z = s[5];
  }
  const int previous = omp_get_max_threads();
  // Sets the OpenMP thread count that VoxelDownsample uses for its loops and for choosing its
  // sort. It is process-wide, hence the restore after the loop.
  omp_set_num_threads(threads);
  double ours = 0.0, peer = 0.0;
  std::int64_t kept = 0;
  for (auto _ : state) {
    // Downsampling replaces the points in place, so each iteration needs a fresh copy of the
    // input; the copy is made before the clock starts.
    quarra::MeshingPoints set = original;
    auto start = std::chrono::steady_clock::now();
    set.VoxelDownsample(kCellEdge);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With manual time, this is the only duration the benchmark counts. The copy and the peer's
    // filter run in the same iteration without adding to it.
    state.SetIterationTime(seconds);
    ours += seconds;
    kept = set.Size();

    pcl::VoxelGrid<pcl::PointNormal> grid;
    grid.setInputCloud(cloud);
    grid.setLeafSize(kCellEdge, kCellEdge, kCellEdge);
    pcl::PointCloud<pcl::PointNormal> out;
    start = std::chrono::steady_clock::now();
    grid.filter(out);
    peer += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.size());
  }
  omp_set_num_threads(previous);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["voxelgrid_ms"] = 1e3 * peer / static_cast<double>(state.iterations());
  // Both totals cover the same iterations, so their quotient is the ratio of the means: 0.3 s
  // against 0.6 s gives 0.5, and a value below 1 means our downsampling was faster.
  state.counters["ours_over_voxelgrid"] = ours / peer;
}

// Two point counts times three thread counts give six configurations; the first argument reaches
// range(0), the second range(1).
BENCHMARK(BM_VoxelDownsampleAgainstVoxelGrid)
    ->ArgsProduct({{2000000, 10000000}, {1, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
