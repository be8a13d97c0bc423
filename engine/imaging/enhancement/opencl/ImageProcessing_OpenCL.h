#pragma once
// The OpenCL back-end of the stripe enhancement: the multi-scale ridge filter of the
// CPU back-end as one OpenCL program, on the device the accelerator made for image
// processing. Device buffers are made once per image size.
#include <memory>
#include <span>

#include "engine/imaging/enhancement/ImageProcessor.h"

namespace quarra {

class ImageProcessing_OpenCL : public ImageProcessor {
 public:
  explicit ImageProcessing_OpenCL(std::span<const float> sigmas);
  ~ImageProcessing_OpenCL() override;

  // Every image must have the size given to Init; params one record per image. A
  // device failure ends the run with false; the image at hand keeps its values.
  bool Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
           bool adaptive) override;
  // Builds the program and the buffers for raw images of size {width, height}; the
  // same size again returns at once. rate: row stretch factor, 2 (the kernels
  // stretch by 2). False, with the reason logged, when no device serves image
  // processing, the program does not build, or the buffers do not fit the device.
  bool Init(const std::array<int, 2>& size, int rate) override;

  struct Pimpl;

 private:
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
