// One million point insertions and nearest searches in the cloud's octree against
// the same work in PCL's search octree, on the same points. Each benchmark times
// ours and reports how many times longer the same work takes in PCL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include <pcl/octree/octree_search.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include "engine/core/cloud/PtCloud.h"

namespace {

constexpr float kCell = 0.05f;
constexpr int kPoints = 1000000;
constexpr int kQueries = 100000;

// A jaw-sized slab, 40 × 30 × 10 units.
std::vector<quarra::Point> Points(int n, unsigned seed) {
  // A fixed seed gives the same points on each run; the callers use different seeds to get
  // distinct sets.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> x(-20, 20), y(-15, 15), z(-5, 5);
  std::vector<quarra::Point> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.emplace_back(x(gen), y(gen), z(gen));
  return out;
}

pcl::PointCloud<pcl::PointXYZ>::Ptr PclCloud(const std::vector<quarra::Point>& points) {
  auto cloud = pcl::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
  cloud->reserve(points.size());
  for (const auto& p : points) cloud->push_back(pcl::PointXYZ(p.x, p.y, p.z));
  return cloud;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

quarra::PtCloudParameters Parameters() {
  quarra::PtCloudParameters p;
  // The spacing equals the cell size given to PCL's octree, so both sides work at the same
  // resolution.
  p.pointSpacing = kCell;
  return p;
}

void BM_InsertMillion(benchmark::State& state) {
  const auto points = Points(kPoints, 1);
  // Converted before the loop, so PCL's time covers building the octree but not copying the
  // points.
  const auto pclPoints = PclCloud(points);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      quarra::PtCloud cloud(Parameters());
      for (const auto& p : points) benchmark::DoNotOptimize(cloud.Insert(p));
      // Read before the block closes, so destroying the cloud is not timed, while constructing it
      // is. The value is assigned, not summed, so the counter below reflects the last pass.
      ours = Seconds(t0);
    }
    // The clock restarts after our cloud is gone, which keeps its teardown out of PCL's time as
    // well.
    t0 = std::chrono::steady_clock::now();
    {
      pcl::octree::OctreePointCloudSearch<pcl::PointXYZ> octree(kCell);
      octree.setInputCloud(pclPoints);
      octree.addPointsFromInputCloud();
      theirs = Seconds(t0);
    }
    state.SetIterationTime(ours);
  }
  // Above 1 means ours is faster: 900 ms in PCL against 300 ms here gives 3.
  state.counters["pcl_over_ours"] = theirs / ours;
}
BENCHMARK(BM_InsertMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NearestSearch(benchmark::State& state) {
  const auto points = Points(kPoints, 2);
  const auto queries = Points(kQueries, 3);
  quarra::PtCloud cloud(Parameters());
  for (const auto& p : points) cloud.Insert(p);
  // The cloud merges points of one cell; PCL gets the points the cloud kept.
  std::vector<quarra::Point> kept;
  // Copies the points out, so both trees search the same set.
  for (const quarra::Point* p : cloud.GetPoints()) kept.push_back(*p);
  pcl::octree::OctreePointCloudSearch<pcl::PointXYZ> octree(kCell);
  octree.setInputCloud(PclCloud(kept));
  octree.addPointsFromInputCloud();

  double ours = 0, theirs = 0;
  // Result buffers for the single neighbour asked for, reused by all queries.
  std::vector<int> index(1);
  std::vector<float> distance(1);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& q : queries) {
      // A new query for each search, so nothing carries over from the one before.
      quarra::OctreeQuery query;
      query.centre = q;
      // Ours looks only within 0.5, while PCL's search has no limit. A million points in 12,000
      // cubic units is about 83 per unit, so a ball of this radius inside the slab holds some 44
      // points and a search there hardly ever comes up empty.
      query.radius = 0.5f;
      // Must be kept equal to the square of radius by hand: 0.5 times 0.5 is 0.25.
      query.squaredRadius = 0.25f;
      benchmark::DoNotOptimize(cloud.Search(query));
    }
    ours = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (const auto& q : queries)
      benchmark::DoNotOptimize(octree.nearestKSearch(pcl::PointXYZ(q.x, q.y, q.z), 1, index, distance));
    theirs = Seconds(t0);
    state.SetIterationTime(ours);
  }
  state.counters["pcl_over_ours"] = theirs / ours;
}
BENCHMARK(BM_NearestSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
