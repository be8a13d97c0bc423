/*
 * Sorts colours into hue and saturation bins, finds the fullest reddish bin of a cloud and removes
 * the points whose bins lie close to it. Building the histogram and testing a point share one
 * binning function, so peak and points are always compared on the same scale. The peak has to be
 * built before any point is tested.
 */
#include "engine/finishing/bite/BiteColourFilter.h"

#include <cstdlib>
#include <vector>

#include "engine/core/numerics/ColourConversions.h"

namespace quarra {
namespace {

struct Bins {
  std::int32_t hue, saturation;
};

Bins BinsOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  ColourTriple hsv;
  RgbToHsv(r, g, b, hsv);
  // Full saturation gives bin 32, one past the histogram, so such points are not counted but can
  // still lie near a peak.
  return {static_cast<std::int32_t>(0.7111111f * hsv.x), static_cast<std::int32_t>(32.0f * hsv.y)};
}

}  // namespace

void FindReddishPeak(HueSaturationPeak& peak, const std::int32_t* histogram) {
  std::int32_t best = 0;
  auto scan = [&](int from, int to) {
    for (int h = from; h <= to; ++h)
      for (int s = 0; s < kSaturationBins; ++s) {
        const std::int32_t count = histogram[h + kHueBins * s];
        if (count > best) {
          best = count;
          peak = {h, s};
        }
      }
  };
  scan(0, 13);
  scan(227, 255);
}

void BuildHueSaturationPeak(HueSaturationPeak& peak, PtCloud& cloud) {
  std::vector<std::int32_t> histogram(kHueBins * kSaturationBins, 0);
  for (const Point* p : cloud.GetPoints()) {
    if (p == nullptr) continue;
    const Bins bins = BinsOf(p->red, p->green, p->blue);
    // Greys have hue 0 and would all count as red.
    if (bins.hue >= 0 && bins.hue < kHueBins && bins.saturation > 0 && bins.saturation < kSaturationBins)
      ++histogram[bins.hue + kHueBins * bins.saturation];
  }
  FindReddishPeak(peak, histogram.data());
}

bool IsNearPeak(const HueSaturationPeak& peak, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const Bins bins = BinsOf(red, green, blue);
  std::int32_t dh = bins.hue - peak.hue;
  // Takes the short way round the hue circle: peak 250 and bin 2 differ by -248, which becomes 8
  // and counts as near.
  if (dh < -128) dh += 256;
  if (dh > 128) dh -= 256;
  return static_cast<float>(std::abs(dh)) < 10.666667f && std::abs(bins.saturation - peak.saturation) < 8;
}

void RemoveDominantRedPoints(PtCloud& cloud) {
  HueSaturationPeak peak;
  BuildHueSaturationPeak(peak, cloud);
  if (peak.hue < 0) return;  // no reddish colour at all
  // Gathered first, so that nothing is removed while the cloud's points are being iterated.
  std::vector<Point*> doomed;
  for (Point* p : cloud.GetPoints()) {
    // Greys have hue bin 0 and could otherwise match a pale red peak such as {0, 5}.
    if (p == nullptr || BinsOf(p->red, p->green, p->blue).saturation == 0) continue;
    if (IsNearPeak(peak, p->red, p->green, p->blue)) doomed.push_back(p);
  }
  for (Point* p : doomed) cloud.Remove(p);
}

}  // namespace quarra
