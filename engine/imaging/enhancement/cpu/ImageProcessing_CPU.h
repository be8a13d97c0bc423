#pragma once
// The CPU back-end and the reference for every back-end: a multi-scale Hessian ridge
// filter that turns a raw stripe image into stripe likelihood 0..255. Each image is
// stretched to twice its height, filtered at every scale with separable Gaussian
// derivative passes, the maximum over the scales kept, and shrunk back.
#include <memory>
#include <span>

#include "engine/imaging/enhancement/ImageProcessor.h"

namespace quarra {

// One pixel of the Hessian image.
struct derivatives {
  float dyy = 0.0f;  // second derivative down the columns
  float dxy = 0.0f;
  float dxx = 0.0f;  // second derivative along the rows
};

class ImageProcessing_CPU : public ImageProcessor {
 public:
  explicit ImageProcessing_CPU(std::span<const float> sigmas);
  ~ImageProcessing_CPU() override;

  // Sizes come from each image; an empty list succeeds at once. False when params
  // has fewer entries than images, an image is missing, or working memory cannot be
  // had.
  bool Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
           bool adaptive) override;
  // Nothing to prepare: working images follow each image's size.
  bool Init(const std::array<int, 2>& size, int rate) override;

 private:
  struct Pimpl;
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
