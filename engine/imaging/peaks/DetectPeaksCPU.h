#pragma once
// The peak detector on the calling thread. Its buffers are allocated on first use
// and reused; one detector serves one thread at a time.
#include <vector>

#include "engine/imaging/peaks/DetectPeaks.h"

namespace quarra {

class DetectPeaksCPU : public DetectPeaks {
 public:
  // The decoder images are at most this large; larger images are refused.
  static constexpr int kMaxColumns = 544;
  static constexpr int kMaxRows = 240;
  // Fine-image neighbours further apart than this are both unreliable.
  static constexpr float kMaxFineGap = 64.0f;

  void Prepare() override {}
  int Detect(const std::vector<TImage<float, 2>*>& images, std::span<StripePeak> allPeaks,
             std::span<StripePeak> listA, std::span<StripePeak> listB, std::span<int> counts) override;

 private:
  std::vector<float> scratch_;
  std::vector<StripePeak> rowPeaks_;
};

}  // namespace quarra
