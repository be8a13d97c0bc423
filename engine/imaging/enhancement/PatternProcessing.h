#pragma once
// The enhancement step of range imaging: sends the pattern images and the fine images
// of a frame through the held stripe-enhancement back-end, with the per-image
// settings of the range-image parameter block, which the decoder reads as well.
#include <vector>

#include "engine/core/config/ParameterRecords.h"
#include "engine/core/memory/TImage.h"
#include "engine/imaging/enhancement/ImageProcessor.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"

namespace quarra {

class PatternProcessing {
 public:
  static constexpr std::size_t kPatternImages = 6;
  // Global mode: the pattern images get no range limit and this window.
  static constexpr int kGlobalTemplateSize = 7;

  explicit PatternProcessing(ImageProcessorManager& processors = ImageProcessorManager::Instance())
      : processors_(processors) {}

  RangeImageParameters& Parameters() { return parameters_; }
  const RangeImageParameters& Parameters() const { return parameters_; }

  // Enhances the (at most six) pattern images, then the fine images, in place. False
  // when no back-end is held, there are more than six pattern images, or the
  // back-end fails.
  bool EnhanceImages(const std::vector<TImage<float, 2>*>& patternImages,
                     const std::vector<TImage<float, 2>*>& fineImages, bool adaptive);

 private:
  ImageProcessorManager& processors_;
  RangeImageParameters parameters_;
  // Kept so that a frame does not allocate.
  std::vector<TImage<float, 2>*> images_;
  std::vector<EnhanceParam> params_;
};

}  // namespace quarra
