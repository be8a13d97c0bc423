#pragma once
// The CUDA back-end of the stripe enhancement: the same images as the CPU back-end,
// ten per call, each on its own stream, with device buffers prepared once per image
// size. Built only when the library is built with CUDA.
#include <memory>
#include <span>

#include "engine/imaging/enhancement/ImageProcessor.h"

namespace quarra {

class ImageProcessing_CUDA : public ImageProcessor {
 public:
  // Number of images of every call.
  static constexpr int kSlots = 10;

  // Keeps the scales; nothing happens on the device yet.
  explicit ImageProcessing_CUDA(std::span<const float> sigmas);
  ~ImageProcessing_CUDA() override;

  // Exactly kSlots images of the Init size and as many parameter records; the
  // adaptive mode also needs an even width. False, after logging, when the call is
  // refused or the device reported an error; the images are then left as they were.
  bool Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
           bool adaptive) override;
  // Selects the device and prepares the buffers for {width, height}; rate is not
  // used (rows are always stretched by 2). False when no device is usable or any
  // buffer or stream cannot be made.
  bool Init(const std::array<int, 2>& size, int rate) override;

 private:
  struct Pimpl;
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
