/*
 * Sorts a peak table into the decoder's two lists by label.
 */
#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

bool SplitPeaks(std::span<const StripePeak> peaks, std::span<StripePeak> listA, std::span<StripePeak> listB,
                std::span<int> counts) {
  std::size_t nA = 0;
  std::size_t nB = 0;
  bool complete = true;
  for (const StripePeak& peak : peaks) {
    const int label = peak.label;
    if (!peak.valid || label < 0 || label > 9 || static_cast<std::size_t>(label) >= counts.size()) continue;
    const bool toA = label <= 6;
    const bool toB = label >= 6;
    // Room is tested in both lists before either is written, so label 6 never lands in one alone.
    // The loop goes on because later peaks may fit the other list.
    if ((toA && nA >= listA.size()) || (toB && nB >= listB.size())) {
      complete = false;
      continue;
    }
    if (toA) listA[nA++] = peak;
    if (toB) listB[nB++] = peak;
    ++counts[label];
  }
  return complete;
}

}  // namespace quarra
