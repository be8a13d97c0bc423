#include "engine/refine/input/PointCloudFilter.h"

#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>

namespace quarra {

struct PointCloudFilter::Pimpl {};

namespace {

constexpr int kMeanK = 5;
constexpr double kStddevMultiplier = 4.0;

}  // namespace

PointCloudFilter::PointCloudFilter() : pimpl_(std::make_shared<Pimpl>()) {}
PointCloudFilter::~PointCloudFilter() = default;

void PointCloudFilter::RemoveStatisticalOutliers(MeshingPoints& set) {
  const std::size_t n = set.points.size() / 6;
  // The filter reads K + 1 neighbour distances even when the search returns fewer,
  // so a set without K + 1 points is left alone rather than handed to it.
  if (n < static_cast<std::size_t>(kMeanK) + 1) return;

  // Only the positions go to the filter; the rest moves once, in the compaction.
  auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
  cloud->resize(n);
  cloud->width = static_cast<std::uint32_t>(n);
  cloud->height = 1;
  for (std::size_t i = 0; i < n; ++i) {
    (*cloud)[i].x = set.points[6 * i];
    (*cloud)[i].y = set.points[6 * i + 1];
    (*cloud)[i].z = set.points[6 * i + 2];
  }
  pcl::StatisticalOutlierRemoval<pcl::PointXYZ> filter(true);
  filter.setInputCloud(cloud);
  filter.setMeanK(kMeanK);
  filter.setStddevMulThresh(kStddevMultiplier);
  filter.setNegative(false);
  pcl::PointCloud<pcl::PointXYZ> kept;
  filter.filter(kept);
  pcl::Indices rejected = *filter.getRemovedIndices();
  if (rejected.empty()) return;
  std::sort(rejected.begin(), rejected.end());

  const std::size_t survivors = n - rejected.size();
  std::vector<float> points;
  std::vector<std::uint8_t> colors;
  std::vector<float> weights;
  points.reserve(6 * survivors);
  colors.reserve(3 * survivors);
  weights.reserve(survivors);
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cursor < rejected.size() && static_cast<std::size_t>(rejected[cursor]) == i) {
      ++cursor;
      continue;
    }
    points.insert(points.end(), &set.points[6 * i], &set.points[6 * i] + 6);
    colors.insert(colors.end(), &set.colors[3 * i], &set.colors[3 * i] + 3);
    weights.push_back(set.weights[i]);
  }
  set.points.swap(points);
  set.colors.swap(colors);
  set.weights.swap(weights);
}

}  // namespace quarra
