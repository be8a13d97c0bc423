#pragma once
// The depth image of one frame: a grid whose columns follow the projector (fine
// period x 4 stripes per period) and whose rows are the decoded rows. The decoder
// writes each decoded fine stripe into its cell; the finishing step gives the points
// normals from their grid neighbours and drops small disconnected clusters.
#include <cstdint>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/memory/TImage.h"
#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

struct DepthPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float nx = 0.0f, ny = 0.0f, nz = 0.0f;
  std::uint8_t r = 255, g = 255, b = 255;
  std::int8_t label = 0;
  float weight = 1.0f;  // 0 marks an empty cell
};

class DepthImageBuilder {
 public:
  using Image = TImagePool<DepthPoint, 2>;

  // Sizes the image to (periods x stripesPerPeriod) by rows and empties every cell.
  // The system parameters give the calibration and, unless rowStep is given (the
  // decoder passes the one it accepted), the row step; |z| above depthBound is not
  // written. False, with an error line, when the image cannot be had.
  bool Init(int periods, int stripesPerPeriod, int rows, SystemParameters& systemParameters, float depthBound,
            int rowStep = 0);

  // Triangulates a decoded stripe at its raw row and writes it into (row, period x
  // stripes + subColumn) with the colour of its pixel in colorImage (white when there
  // is none). Skipped: no code, negative column, invalid, a cell outside the image,
  // |z| above the bound, or, with the lateral test, a point outside the scanner's
  // cross of trust.
  void WritePoint(const StripePeak& stripe, int period, int subColumn, const TImage<Rgb, 2>* colorImage,
                  bool lateralTest);

  // Per-point normals from the triangles of the grid two cells apart; a point in no
  // complete triangle is dropped.
  void ComputeNormals();

  // Drops every 4-connected cluster (steps in z below `distance`) of fewer than
  // minimumSize points; points no interior seed reaches count as one cluster.
  void RemoveSmallClusters(float distance, int minimumSize);

  Image& GetImage() { return image_; }
  const Image& GetImage() const { return image_; }
  int Width() const { return image_.GetDim(0); }
  int Height() const { return image_.GetDim(1); }
  DepthPoint& At(int row, int column) {
    return image_.GetData()[static_cast<std::size_t>(row) * Width() + column];
  }

 private:
  Image image_;
  int periods_ = 0;
  int stripesPerPeriod_ = 0;
  float depthBound_ = 0.0f;
  SystemParameters* systemParameters_ = nullptr;
  int rowStep_ = 1;
  // Kept between frames so the cluster filter does not allocate.
  std::vector<int> labels_;
  std::vector<int> stack_;
  std::vector<int> sizes_;
  // Points the normal pass drops, applied once its parallel run is over.
  std::vector<std::uint8_t> dropped_;
};

}  // namespace quarra
