#include "engine/imaging/peaks/DetectPeaksCPU.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"
#include "engine/imaging/peaks/FindRowPeaks.h"

namespace quarra {

int DetectPeaksCPU::Detect(const std::vector<TImage<float, 2>*>& images, std::span<StripePeak> allPeaks,
                           std::span<StripePeak> listA, std::span<StripePeak> listB, std::span<int> counts) {
  if (rowPeaks_.empty()) {
    scratch_.resize(2 * kMaxColumns);
    rowPeaks_.resize(kMaxColumns);
  }
  std::size_t written = 0;
  bool dropped = false;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const TImage<float, 2>* image = images[i];
    if (!image || !image->GetData()) continue;
    const int width = image->GetDim(0);
    const int height = image->GetDim(1);
    if (width > kMaxColumns || height > kMaxRows) {
      QLOG_ERROR("DetectPeaks::Detect: image {} is {}x{}, larger than {}x{}; it is skipped", i, width, height,
                 kMaxColumns, kMaxRows);
      continue;
    }
    const bool fine = i >= 6;
    const int type = fine ? 1 : 2;
    for (int j = 0; j < height; ++j) {
      const std::span<const float> row(image->GetData() + static_cast<std::size_t>(j) * width, width);
      const int n = FindRowPeaks(row, type, rowPeaks_, scratch_);
      for (int p = 0; p < n; ++p) {
        StripePeak& peak = rowPeaks_[p];
        peak.row = j;
        peak.label = static_cast<std::int8_t>(std::min<std::size_t>(i, 127));
        peak.valid = 1;
        peak.strength *= 10.0f;
        peak.width *= 10.0f;
      }
      if (fine && n > 0) {
        // Fine stripes at the ends of a row, or beside a wide gap, lack the
        // neighbours their codes are predicted from.
        rowPeaks_[0].valid = 0;
        rowPeaks_[n - 1].valid = 0;
        for (int p = 0; p + 1 < n; ++p) {
          if (std::fabs(rowPeaks_[p + 1].col - rowPeaks_[p].col) > kMaxFineGap) {
            rowPeaks_[p].valid = 0;
            rowPeaks_[p + 1].valid = 0;
          }
        }
      }
      const std::size_t room = allPeaks.size() - written;
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), room);
      std::copy_n(rowPeaks_.begin(), take, allPeaks.begin() + written);
      written += take;
      dropped |= take < static_cast<std::size_t>(n);
    }
  }
  if (!SplitPeaks(allPeaks.first(written), listA, listB, counts)) dropped = true;
  if (dropped) QLOG_WARN("DetectPeaks::Detect: a peak table is full; further peaks of this frame are dropped");
  return static_cast<int>(written);
}

}  // namespace quarra
