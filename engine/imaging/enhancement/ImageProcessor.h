#pragma once
// The stripe-enhancement back-end interface shared by the CPU, OpenCL and CUDA
// implementations. Images are W columns by H rows, dims {W, H}, stored row by row.
#include <array>
#include <vector>

#include "engine/core/memory/TImage.h"

namespace quarra {

// Per-image settings of the ridge filter's contrast parameter.
struct EnhanceParam {
  float smoothFactor = 0.0f;
  int rangeLimit = 0;
  int templateSize = 0;
};

class ImageProcessor {
 public:
  virtual ~ImageProcessor() = default;
  // Replaces every image in place by its stripe-enhanced version (0 to 255), with
  // params[k] for images[k]. adaptive: contrast from a window around each pixel
  // instead of one value per image. False on failure.
  virtual bool Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
                   bool adaptive) = 0;
  // Prepares the back-end for raw images of size {width, height}; rate is the row
  // stretch factor. Must succeed before Run.
  virtual bool Init(const std::array<int, 2>& size, int rate) = 0;
};

}  // namespace quarra
