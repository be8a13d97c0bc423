/*
 * Creates the peak detector behind the DetectPeaks interface, so callers own it without naming the
 * CPU class.
 */
#include "engine/imaging/peaks/DetectPeaks.h"

#include "engine/imaging/peaks/DetectPeaksCPU.h"
#include "engine/imaging/gpu/PlatformSelector.h"

namespace quarra {

std::unique_ptr<DetectPeaks> CreatePeakDetector() {
  PlatformSelector::Instance().GetPlatformDevice(TaskType::PeaksDetecting);
  return std::make_unique<DetectPeaksCPU>();
}

}  // namespace quarra
