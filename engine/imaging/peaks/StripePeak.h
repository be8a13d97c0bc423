#pragma once
// One detected stripe centre and the per-frame tables the detector fills for the
// decoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarra {

struct StripePeak {
  std::int32_t row = 0;     // row of the decoded images
  float col = 0.0f;         // sub-pixel column
  float code = -1.0f;       // projector code, -1 while undecoded or rejected
  float strength = 0.0f;    // contrast of the stripe
  float width = 0.0f;       // width of the stripe
  std::int8_t label = -1;   // pattern (image) index 0..9, -1 for none
  std::uint8_t valid = 0;
  std::uint8_t confirmed = 0;
};

// The tables of one frame, allocated once and reused. List A holds the valid peaks
// of labels 0..6, list B those of labels 6..9; counts has one entry per image.
struct PeakTables {
  static constexpr std::size_t kAllPeaksCapacity = 282240;
  static constexpr std::size_t kListACapacity = 282240;
  static constexpr std::size_t kListBCapacity = 182784;
  static constexpr std::size_t kImages = 10;

  PeakTables() : allPeaks(kAllPeaksCapacity), listA(kListACapacity), listB(kListBCapacity) {}

  std::vector<StripePeak> allPeaks;
  std::vector<StripePeak> listA;
  std::vector<StripePeak> listB;
  std::array<int, kImages> counts{};
};

// Copies every valid, labelled peak into list A (labels 0..6) and list B (labels
// 6..9), both in table order, and counts it under its label. Counts are not zeroed
// here. A peak that does not fit its list (or, for label 6, both lists) is dropped
// and not counted, so the counts always describe the lists. Returns false when
// something was dropped.
bool SplitPeaks(std::span<const StripePeak> peaks, std::span<StripePeak> listA, std::span<StripePeak> listB,
                std::span<int> counts);

}  // namespace quarra
