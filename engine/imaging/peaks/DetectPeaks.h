#pragma once
// The stripe peak detector of the decoder: finds the stripe centres of every row of
// the ten decoder images and splits them into the decoder's lists.
#include <memory>
#include <span>
#include <vector>

#include "engine/core/memory/TImage.h"
#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

class DetectPeaks {
 public:
  virtual ~DetectPeaks() = default;
  virtual void Prepare() = 0;
  // images: the decoder images in label order (0..5 pattern, 6..9 fine). Fills
  // allPeaks, then list A, list B and counts (one per image, zeroed by the caller) as
  // SplitPeaks does. Returns the number of records written to allPeaks. Tables that
  // fill up keep what they hold and drop further peaks.
  virtual int Detect(const std::vector<TImage<float, 2>*>& images, std::span<StripePeak> allPeaks,
                     std::span<StripePeak> listA, std::span<StripePeak> listB, std::span<int> counts) = 0;
};

// Asks the platform selector for the peak-detection device, so that the task
// distribution has run, and returns the CPU detector whatever the answer.
std::unique_ptr<DetectPeaks> CreatePeakDetector();

}  // namespace quarra
