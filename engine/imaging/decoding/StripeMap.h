#pragma once
// The decoder's row-wise memory of decoded stripes: per decoded row and fine period
// the column and the code of the stripe decoded there (-1: empty). Stripes still to
// be decoded take their code from the nearest decoded stripes to their left and right
// in the same row.
#include <array>
#include <cstdint>
#include <span>

#include "engine/core/memory/TImage.h"
#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

class StripeMap {
 public:
  static constexpr int kPeriods = 42;
  // The per-thread buffers of the gap filling cover at most this many rows.
  static constexpr int kMaxRows = 480;

  // 42 periods by `rows` (at most kMaxRows; more are refused with an error line and
  // leave an empty map), every cell empty, no period touched. slope: image columns per
  // code unit.
  bool Resize(int rows, float slope);
  // Empties every cell; the touched flags stay.
  void Clear();

  int Rows() const { return rows_; }
  float Slope() const { return slope_; }
  float Column(int row, int period) const { return columns_.GetData()[Index(row, period)]; }
  float Code(int row, int period) const { return codes_.GetData()[Index(row, period)]; }
  bool Filled(int row, int period) const { return Code(row, period) >= 0.0f; }
  bool Touched(int period) const { return touched_[period] != 0; }

  // Stores a decoded stripe and marks its period touched; false (nothing stored) when
  // the cell lies outside the map.
  bool Put(int row, int period, float column, float code);

  // Closes short gaps of every touched period column with a straight line fitted over
  // the filled rows within truncation(rows x fraction) of the gap, when that line fits
  // them to within twice the slope; then clears the touched flags. Only cells filled
  // before the call take part in a fit.
  void FillGaps(float fraction);

  // The code of `peak` from the nearest filled cells of its row, among the codes of
  // `table`; tolerance x and offset a in code units. strict: both neighbours needed.
  // Writes peak.code (-1 when no candidate is clear enough); the map is only read.
  void PredictCode(StripePeak& peak, std::span<const float> table, float x, float a, bool strict) const;

 private:
  std::size_t Index(int row, int period) const {
    return static_cast<std::size_t>(row) * kPeriods + static_cast<std::size_t>(period);
  }

  TImagePool<float, 2> columns_;
  TImagePool<float, 2> codes_;
  std::array<std::uint8_t, kPeriods> touched_{};
  int rows_ = 0;
  float slope_ = 0.0f;
};

}  // namespace quarra
