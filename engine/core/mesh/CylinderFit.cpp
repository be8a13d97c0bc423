// The point-cloud library stays in this one file behind FitsCylinder (MeshIslands.h).
#include <exception>

#include <pcl/features/normal_3d.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/sac_segmentation.h>

#include "engine/core/mesh/MeshIslands.h"

namespace quarra {

namespace {

// Estimates a normal for each point, then lets RANSAC look for a cylinder that agrees with both
// positions and normals. The coefficients are dropped: the answer is just whether the search ended
// with inliers. Exceptions pass through to FitsCylinder.
bool Fit(const std::vector<float>& xyz) {
  // Three floats make a point, so 7 floats give 2 points and the last one is ignored.
  const std::size_t count = xyz.size() / 3;
  pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
  cloud->width = static_cast<std::uint32_t>(count);
  // In PCL a height of 1 marks the cloud as an unorganised list of points.
  cloud->height = 1;
  cloud->points.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    cloud->points[i] = pcl::PointXYZ(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);

  pcl::search::KdTree<pcl::PointXYZ>::Ptr tree(new pcl::search::KdTree<pcl::PointXYZ>);
  pcl::PointCloud<pcl::Normal>::Ptr normals(new pcl::PointCloud<pcl::Normal>);
  pcl::NormalEstimation<pcl::PointXYZ, pcl::Normal> estimation;
  estimation.setInputCloud(cloud);
  estimation.setSearchMethod(tree);
  // Neighbours for a normal lie within this radius, in the units of the input, so points given at
  // another scale can get another answer.
  estimation.setRadiusSearch(0.3);
  estimation.compute(*normals);

  pcl::SACSegmentationFromNormals<pcl::PointXYZ, pcl::Normal> fit;
  fit.setOptimizeCoefficients(true);
  fit.setModelType(pcl::SACMODEL_CYLINDER);
  fit.setMethodType(pcl::SAC_RANSAC);
  fit.setNormalDistanceWeight(0.1);
  fit.setMaxIterations(2000);
  fit.setDistanceThreshold(0.05);
  fit.setRadiusLimits(0, 10);
  fit.setInputCloud(cloud);
  fit.setInputNormals(normals);
  pcl::PointIndices inliers;
  pcl::ModelCoefficients coefficients;
  fit.segment(inliers, coefficients);
  return !inliers.indices.empty();
}

}  // namespace

bool FitsCylinder(const std::vector<float>& xyz) {
  if (xyz.size() < 3) return false;
  // A fit that cannot be made (too few points, no memory) is simply no cylinder.
  try {
    return Fit(xyz);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quarra
