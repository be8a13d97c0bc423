/*
 * Fills each label's ascending code table once, in the constructor, and lends out read-only views
 * that are valid only while this object lives.
 */
#include "engine/imaging/decoding/LineCodeTables.h"

namespace quarra {

LineCodeTables::LineCodeTables() {
  codes_[0] = {16, 88, 160, 232};
  codes_[1] = {40, 112, 184};
  codes_[2] = {64, 136, 208};
  codes_[3] = {4, 16, 28, 76, 88, 100, 148, 160, 172, 220, 232, 244};
  codes_[4] = {28, 40, 52, 100, 112, 124, 172, 184, 196, 244};
  codes_[5] = {4, 52, 64, 76, 124, 136, 148, 196, 208, 220};
  const float fineStart[4] = {4.0f, 1.0f, 2.5f, 5.5f};
  for (int f = 0; f < 4; ++f) {
    auto& table = codes_[6 + f];
    // Label 8, for one, runs from 2.5 to 2.5 + 6 * 41 = 248.5.
    for (int k = 0; k < kPeriods; ++k) table.push_back(fineStart[f] + 6.0f * k);
  }
}

std::span<const float> LineCodeTables::Codes(int label) const {
  if (label < 0 || label >= kLabels) return {};
  return codes_[label];
}

}  // namespace quarra
