#pragma once
// The search for scan bodies (short upright cylinders of radius 1.5 to 3.2) on a thinned,
// oriented sample cloud whose mean normal is +z. Four stages, each recorded in a label
// per sample:
//   1 many parallel neighbour normals, 2 many perpendicular ones, 3 a pile-up of middle
//     angles (ClassifyPoints);
//   4 inlier of an upright cylinder fitted in a 7 x 7 window of a 2-unit grid
//     (FitCylindersOnGrid);
//   scan-body positions (x, y) from the cylinders and the label mix of 6 x 6 windows
//     (SelectScanBodies);
//   5 scan body (MarkCylinderScanBodies, MarkSharpScanBodies).
// The selection steps print their findings to standard output. The stages run OpenMP
// loops; everything they produce is independent of the thread count and timing.
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <pcl/ModelCoefficients.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace quarra {

class ScanBodyFinder {
 public:
  using SampleCloud = pcl::PointCloud<pcl::PointNormal>;
  // Counts of the labels 0 to 4.
  using LabelCounts = std::array<std::int32_t, 5>;

  explicit ScanBodyFinder(SampleCloud::ConstPtr samples);

  void SetBounds(float xMax, float xMin, float yMax, float yMin, float zMax, float zMin);
  // Labels 1 to 3 from the k nearest neighbours of every sample.
  void ClassifyPoints(int parallelRank, int parallelDivisor, int perpendicularCount,
                      int perpendicularDivisor, int k, int spreadDivisor);
  // Fits at every grid point whose window holds more than 1500 samples; accepted fits
  // are kept in grid order.
  void FitCylindersOnGrid(float width, float height);
  // One fit in the window around (x, y); on acceptance the cylinder is appended and its
  // unlabelled inliers get label 4.
  bool FitCylinderAt(float x, float y, float width, float height);
  // Scan-body positions from the cylinders, then from windows (SearchRemainingScanBodies).
  void SelectScanBodies();
  void SearchRemainingScanBodies(std::vector<std::int32_t> workingLabels, std::int32_t referenceTotal);
  // The 6 x 6 window on the one-unit grid with the most labels 1 and 2, when it has
  // enough of them and of labels 1, 2 and 4 together (against the reference total).
  bool FindBestWindow(const std::vector<std::int32_t>& labels, float xStart, float yStart, float xEnd,
                      float yEnd, std::int32_t referenceTotal, float& outX, float& outY) const;
  LabelCounts CountLabelsInWindow(float x, float y, float width, float height,
                                  const std::vector<std::int32_t>& labels) const;
  void MarkCylinderScanBodies();
  void MarkSharpScanBodies();
  void GetLabels(std::vector<std::int32_t>& out) const { out = labels_; }

  // The state the stages share, for inspection and for setting up single stages.
  std::vector<std::int32_t>& Labels() { return labels_; }
  std::vector<pcl::ModelCoefficients>& Cylinders() { return cylinders_; }
  std::vector<std::pair<float, float>>& ScanBodyPositions() { return positions_; }
  std::array<float, 6> Bounds() const { return {xMax_, xMin_, yMax_, yMin_, zMax_, zMin_}; }

 private:
  struct Fit {
    pcl::ModelCoefficients coefficients;
    std::vector<int> inliers;  // sample indices
  };
  std::vector<int> WindowIndices(float x, float y, float width, float height) const;
  std::int32_t CountInWindow(float x, float y, float width, float height) const;
  LabelCounts CountLabels(float x, float y, float width, float height,
                          const std::vector<std::int32_t>& labels) const;
  bool FitWindow(float x, float y, float width, float height, Fit& fit) const;
  void Accept(const Fit& fit);
  float AxisDistance(std::size_t i, const pcl::ModelCoefficients& cylinder) const;

  SampleCloud::ConstPtr samples_;
  std::int32_t count_ = 0;
  pcl::PointCloud<pcl::PointXYZ>::Ptr xyz_;
  pcl::PointCloud<pcl::Normal>::Ptr normals_;
  std::vector<std::int32_t> labels_;
  std::vector<pcl::ModelCoefficients> cylinders_;
  std::vector<std::pair<float, float>> positions_;
  std::mutex fitMutex_;
  float xMax_ = -100, xMin_ = 100, yMax_ = -100, yMin_ = 100, zMax_ = -100, zMin_ = 100;
};

// The normalised dot product in single precision; 100 when both vectors have length 0,
// not a number when one has.
float ScanBodyCos(const float a[3], const float b[3]);

}  // namespace quarra
