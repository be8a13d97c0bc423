/*
 * Joins the pattern and fine images of a frame into one batch, pairs each with its settings and
 * hands both lists to the held back-end in a single run.
 */
#include "engine/imaging/enhancement/PatternProcessing.h"

#include "engine/core/util/Log.h"

namespace quarra {

bool PatternProcessing::EnhanceImages(const std::vector<TImage<float, 2>*>& patternImages,
                                      const std::vector<TImage<float, 2>*>& fineImages, bool adaptive) {
  ImageProcessor* processor = processors_.Get();
  if (!processor || patternImages.size() > kPatternImages) {
    if (patternImages.size() > kPatternImages)
      QLOG_ERROR("PatternProcessing::EnhanceImages: {} pattern images, at most {}", patternImages.size(),
                 kPatternImages);
    QLOG_ERROR("EnhanceImages fail");
    return false;
  }
  const RangeImageParameters& p = parameters_;
  // Both lists grow in step, because the back-end matches image and settings by position.
  images_.clear();
  params_.clear();
  for (std::size_t i = 0; i < patternImages.size(); ++i) {
    images_.push_back(patternImages[i]);
    params_.push_back(adaptive ? EnhanceParam{p.adaptiveSmoothFactor, p.adaptiveRangeLimit, p.adaptiveTemplateSize}
                               : EnhanceParam{p.globalSmoothFactors[i], 0, kGlobalTemplateSize});
  }
  for (TImage<float, 2>* image : fineImages) {
    images_.push_back(image);
    // Fine images keep these settings in either mode, but the one adaptive flag applies to them
    // too.
    params_.push_back({p.fineSmoothFactor, p.fineRangeLimit, p.fineTemplateSize});
  }
  // A failed run can leave earlier images already enhanced, as the CPU back-end does.
  if (!processor->Run(images_, params_, adaptive)) {
    QLOG_ERROR("EnhanceImages fail");
    return false;
  }
  return true;
}

}  // namespace quarra
