#pragma once
// The peak detector. Blocks of rows of every image run as tasks of the TaskPool, each
// into buffers of its own, which are then joined in image and row order. The buffers
// are allocated on first use and reused; one detector serves one thread at a time.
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
  // Rows of one image per task.
  static constexpr int kBlockRows = 16;
  struct Block {
    std::vector<float> scratch;
    std::vector<StripePeak> rowPeaks;
    std::vector<StripePeak> found;  // the block's peaks, in row order
  };
  // The tasks of a frame: (image, first row) of every block of rows.
  struct Task {
    int image;
    int firstRow;
  };
  std::vector<Task> tasks_;
  std::vector<Block> blocks_;
};

}  // namespace quarra
