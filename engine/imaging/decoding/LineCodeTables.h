#pragma once
// The projector codes at which each of the ten stripe patterns has a stripe, per
// label, ascending. The layout makes stripes of different patterns coincide (every
// coarse stripe with a medium and a label-6 stripe, the outer stripes of each medium
// triplet with another medium pattern), which the label test relies on.
#include <array>
#include <span>
#include <vector>

namespace quarra {

class LineCodeTables {
 public:
  static constexpr int kLabels = 10;
  // Fine periods of 6 code units across the pattern.
  static constexpr int kPeriods = 42;

  LineCodeTables();

  std::span<const float> Codes(int label) const;

 private:
  std::array<std::vector<float>, kLabels> codes_;
};

// The fine period of a code: truncation of code x 0.166667 (not 1/6, so that codes on
// a period boundary fall the same way everywhere).
inline int FinePeriod(float code) { return static_cast<int>(code * 0.166667f); }

}  // namespace quarra
