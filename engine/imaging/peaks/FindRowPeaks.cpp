#include "engine/imaging/peaks/FindRowPeaks.h"

#include <algorithm>

namespace quarra {
namespace {

struct PeakConstants {
  float divisor;      // contrast divisor
  float factor;       // contrast factor: the contrast must exceed divisor * factor
  float symmetry;     // largest ratio of the two flank heights and of the two half widths
  int widest;         // largest width
  float smallestSum;  // smallest 4-pixel sum at the centre
};

PeakConstants ConstantsFor(int type) {
  switch (type) {
    case 2: return {8.0f, 6.0f, 3.0f, 15, 30.0f};
    case 1: return {8.0f, 7.0f, 3.0f, 15, 30.0f};
    default: return {5.0f, 8.0f, 2.0f, 13, 2.0f};
  }
}

// The larger of two non-negative values over the smaller; 100 when the smaller is 0.
inline float Ratio(float p, float q) {
  const float lo = std::min(p, q);
  return lo == 0.0f ? 100.0f : std::max(p, q) / lo;
}

// The box difference has a slightly S-shaped zero crossing; this straightens the
// linear interpolation between its two samples.
inline float CorrectFraction(float t) {
  if (t >= 0.0f && t < 0.2512f) return t * 0.8443472f;
  if (t >= 0.2512f && t <= 0.7488f) return t * 1.1571543f - 0.07857715f;
  if (t > 0.7488f && t <= 1.0f) return t * 0.8443472f + 0.15565284f;
  return t;
}

}  // namespace

int FindRowPeaks(std::span<const float> row, int type, std::span<StripePeak> peaks, std::span<float> scratch) {
  const int W = static_cast<int>(row.size());
  if (W < 9 || scratch.size() < 2 * row.size()) return 0;
  const PeakConstants k = ConstantsFor(type);
  const float* x = row.data();
  float* S = scratch.data();
  float* D = S + W;

  for (int i = 0; i <= W - 4; ++i) S[i] = x[i] + x[i + 1] + x[i + 2] + x[i + 3];
  for (int i = W - 3; i < W; ++i) S[i] = x[i];
  // Left four pixels minus right four: negative before a bright centre, positive after.
  for (int i = 4; i <= W - 4; ++i) D[i] = S[i - 4] - S[i + 1];

  int found = 0;
  const int capacity = static_cast<int>(std::min<std::size_t>(peaks.size(), 1u << 30));
  for (int j = 5; j <= W - 4 && found < capacity; ++j) {
    if (!(D[j - 1] < 0.0f && D[j] >= 0.0f)) continue;
    const float centre = static_cast<float>(j - 1) + CorrectFraction(D[j - 1] / (D[j - 1] - D[j]));

    // The minimum of the difference to the left and its maximum to the right.
    bool hasMin = false, hasMax = false;
    float A = 0.0f, v = 0.0f;
    int w = 0, u = 0;
    float carried = D[j - 1];
    for (int m = j - 2; m > 3; --m) {
      if (D[m] > carried) {
        A = D[m + 1];
        w = m + 1;
        hasMin = true;
        break;
      }
      carried = D[m];
    }
    carried = D[j - 1];
    for (int l = j; l < W - 3; ++l) {
      if (D[l] < carried) {
        v = D[l - 1];
        u = l - 1;
        hasMax = true;
        break;
      }
      carried = D[l];
    }
    if (!hasMin || !hasMax || !(v - A > k.divisor * k.factor)) continue;

    const float heights = Ratio(-A, v);
    const float halves = Ratio(static_cast<float>(u) - centre, centre - static_cast<float>(w));
    const int width = u - w;
    if (heights > k.symmetry || halves > k.symmetry || width < 5 || width > k.widest) continue;
    if (!(S[j - 3] >= k.smallestSum || S[j - 2] >= k.smallestSum)) continue;

    StripePeak& peak = peaks[found++];
    peak.col = centre;
    peak.strength = (v - A) / k.divisor;
    peak.width = static_cast<float>(width);
    peak.code = -1.0f;
    peak.valid = 1;
    peak.label = -1;
    peak.confirmed = 0;
  }
  return found;
}

}  // namespace quarra
