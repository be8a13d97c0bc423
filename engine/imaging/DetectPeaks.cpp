/*
 * Creates the CPU peak detector; the platform selector is asked first, but its answer is not used.
 */
#include "engine/imaging/DetectPeaks.h"

#include "engine/imaging/DetectPeaksCPU.h"
#include "engine/imaging/PlatformSelector.h"

namespace quarra {

std::unique_ptr<DetectPeaks> CreatePeakDetector() {
  PlatformSelector::Instance().GetPlatformDevice(TaskType::PeaksDetecting);
  return std::make_unique<DetectPeaksCPU>();
}

}  // namespace quarra
