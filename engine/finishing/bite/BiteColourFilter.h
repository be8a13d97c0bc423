#pragma once
// The reddish colour that dominates a jaw cloud (gums, tongue, cheek) is found in a
// hue × saturation histogram and the points near it are taken out, so that the jaw
// contact terms see teeth only.
#include <cstdint>

#include "engine/core/cloud/PtCloud.h"

namespace quarra {

struct HueSaturationPeak {
  std::int32_t hue = -1;         // bin of 0.7111111 × hue in degrees, 0..255
  std::int32_t saturation = -1;  // bin of 32 × saturation, 0..31
};

// 256 hue bins × 32 saturation bins, index hue + 256 × saturation.
inline constexpr int kHueBins = 256;
inline constexpr int kSaturationBins = 32;

// Counts the cloud's colours; grey colours (saturation bin 0, where the hue means
// nothing) are not counted. Then FindReddishPeak.
void BuildHueSaturationPeak(HueSaturationPeak& peak, PtCloud& cloud);
// The largest count among hue bins 0..13 and 227..255, hue bin by hue bin and within
// one by rising saturation; only a strictly larger count replaces the best, so an
// empty reddish range leaves the peak as it was.
void FindReddishPeak(HueSaturationPeak& peak, const std::int32_t* histogram);
// Within ±15° of hue (wrapping round) and 8 saturation bins of the peak.
bool IsNearPeak(const HueSaturationPeak& peak, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Removes every point near the cloud's reddish peak; grey points stay.
void RemoveDominantRedPoints(PtCloud& cloud);

}  // namespace quarra
