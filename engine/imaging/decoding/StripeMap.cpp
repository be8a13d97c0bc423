/*
 * Holds one column and one code per row and fine period, a code of -1 marking an empty cell, and
 * predicts a stripe's code from the nearest filled cells beside it. Resize gives the map its rows,
 * Put fills cells, and FillGaps bridges short vertical gaps in the periods Put has touched since
 * the last fill. PredictCode only reads the map, so threads may share it as long as none is
 * writing.
 */
#include "engine/imaging/decoding/StripeMap.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"
#include "engine/imaging/decoding/StripeNeighbours.h"

namespace quarra {

bool StripeMap::Resize(int rows, float slope) {
  slope_ = slope;
  touched_.fill(0);
  const bool supported = rows >= 0 && rows <= kMaxRows;
  if (!supported) {
    QLOG_ERROR("StripeMap::Resize: {} rows, at most {} are supported", rows, kMaxRows);
    // Too many rows leave an empty map: Put then refuses every cell and PredictCode answers -1.
    rows = 0;
  }
  const bool ok = columns_.Allocate({kPeriods, rows}, {1.0f, 1.0f}) && codes_.Allocate({kPeriods, rows}, {1.0f, 1.0f});
  if (!ok) {
    QLOG_ERROR("StripeMap::Resize: no memory for {} rows", rows);
    columns_.Free();
    codes_.Free();
    rows_ = 0;
    return false;
  }
  rows_ = rows;
  Clear();
  return supported;
}

void StripeMap::Clear() {
  const std::size_t n = static_cast<std::size_t>(rows_) * kPeriods;
  if (n == 0) return;
  std::fill_n(columns_.GetData(), n, -1.0f);
  std::fill_n(codes_.GetData(), n, -1.0f);
}

bool StripeMap::Put(int row, int period, float column, float code) {
  if (row < 0 || row >= rows_ || period < 0 || period >= kPeriods) return false;
  columns_.GetData()[Index(row, period)] = column;
  codes_.GetData()[Index(row, period)] = code;
  touched_[period] = 1;
  return true;
}

void StripeMap::FillGaps(float fraction) {
  const int H = rows_;
  // The window shrinks with the frame: at a fraction of 0.02, 240 rows give 4 rows either side, 80
  // give 1, and 40 give 0, which fills nothing.
  const int w = static_cast<int>(static_cast<float>(H) * fraction);
  const float limit = (2.0f * slope_) * (2.0f * slope_);
  float* columns = columns_.GetData();
  float* codes = codes_.GetData();
  // A frame's gaps are few and short: a pool run would cost more in wake-ups than the
  // fits take, so the periods are done here.
  for (int period = 0; period < kPeriods; ++period) {
    if (!touched_[period] || H == 0) continue;
    // Which rows were filled before this call: the fits must not feed on their own output.
    std::array<std::uint8_t, kMaxRows> filled;
    for (int i = 0; i < H; ++i) filled[i] = codes[Index(i, period)] >= 0.0f;
    for (int i = 0; i < H; ++i) {
      if (filled[i]) continue;
      const int lo = std::max(0, i - w);
      const int hi = std::min(i + w + 1, H);
      int count = 0;
      double sj = 0, sc = 0, sjj = 0, sjc = 0;
      int first = -1;
      for (int j = lo; j < hi; ++j) {
        if (!filled[j]) continue;
        if (first < 0) first = j;
        const double c = columns[Index(j, period)];
        ++count;
        sj += j;
        sc += c;
        sjj += static_cast<double>(j) * j;
        sjc += j * c;
      }
      if (count < 2) continue;
      const double denominator = count * sjj - sj * sj;
      if (denominator == 0.0) continue;
      // Least-squares line, column = f * row + g. Filled rows 10 and 12 at columns 100 and 104
      // give f = 2 and g = 80, so row 11 gets column 102.
      const double f = (count * sjc - sj * sc) / denominator;
      const double g = (sc - f * sj) / count;
      double residuals = 0;
      for (int j = lo; j < hi; ++j) {
        if (!filled[j]) continue;
        const double r = columns[Index(j, period)] - (f * j + g);
        residuals += r * r;
      }
      // The mean squared miss must stay below the square of two code units in columns.
      if (residuals < count * static_cast<double>(limit)) {
        columns[Index(i, period)] = static_cast<float>(f * i + g);
        // Codes are discrete, so the topmost filled cell's code is copied; a mean could be a code
        // no pattern has.
        codes[Index(i, period)] = codes[Index(first, period)];
      }
    }
  }
  touched_.fill(0);
}

// Codes fall from left to right, so a stripe's code is sought between f on its right and g on its
// left. With slope 2, code 40 at column 100 and code 28 at column 124, code 34 is expected at
// column 112 from both sides.
void StripeMap::PredictCode(StripePeak& peak, std::span<const float> table, float x, float a, bool strict) const {
  const float col = peak.col;
  if (peak.row < 0 || peak.row >= rows_) {
    peak.code = -1.0f;
    return;
  }
  // Nearest filled cells of the row: left at or before the stripe, right after it.
  const std::size_t rowStart = Index(peak.row, 0);
  const auto [left, right] =
      stripe_neighbours::Find(codes_.GetData() + rowStart, columns_.GetData() + rowStart, kPeriods, col);
  const float e = left >= 0 ? Column(peak.row, left) : 0.0f, g = left >= 0 ? Code(peak.row, left) : -1.0f;
  const float d = right >= 0 ? Column(peak.row, right) : 1000000.0f, f = right >= 0 ? Code(peak.row, right) : -1.0f;

  const float s = slope_;
  const float m = s * x;
  float best = m, runner = m, c = -1.0f;
  auto offer = [&](float w, float err) {
    if (err < best) {
      runner = best;
      best = err;
      c = w;
    }
  };
  const bool hasLeft = left >= 0, hasRight = right >= 0;
  if (hasLeft && hasRight) {
    // Two neighbours with the same code give no local slope; the nominal one serves alone.
    const bool localSlope = g != f;
    const float F = localSlope ? (d - e) / (g - f) : s;
    for (float w : table) {
      if (w < f - a || w > g + a) continue;
      // A neighbour x or more code units away keeps the error m, which offer never accepts since
      // best starts there.
      float rightErr = m, leftErr = m;
      if (w - f < x)
        rightErr = std::max(std::fabs(col - (d - (w - f) * s)), std::fabs(col - (d - (w - f) * F)));
      if (g - w < x)
        leftErr = std::max(std::fabs(col - (e + (g - w) * s)), std::fabs(col - (e + (g - w) * F)));
      offer(w, std::min(leftErr, rightErr));
      // A neighbour's own code belongs to that neighbour unless the stripe sits on it.
      if ((c == g && col - e > 2.0f) || (c == f && d - col > 2.0f)) c = -1.0f;
    }
  } else if (hasLeft) {
    for (float w : table) {
      if (w > g + a || g - w >= x) continue;
      offer(w, std::fabs(col - (e + (g - w) * s)));
      if (c == g && col - e > 2.0f) c = -1.0f;
    }
  } else if (hasRight) {
    for (float w : table) {
      if (w + a < f || w - f >= x) continue;
      offer(w, std::fabs(col - (d - (w - f) * s)));
      if (c == f && d - col > 2.0f) c = -1.0f;
    }
  }
  const bool oneSided = hasLeft != hasRight;
  if (!hasLeft && !hasRight) {
    peak.code = -1.0f;
  } else if (strict && oneSided) {
    peak.code = -1.0f;
  } else {
    // The winner must beat the error it displaced by this factor. A lone candidate displaced only
    // the limit m: with m = 12 it passes with an error up to 8 between two neighbours, but only up
    // to 4 beside one.
    const float k = oneSided ? 3.0f : 1.5f;
    peak.code = (c != -1.0f && runner < k * best) ? -1.0f : c;
  }
}

}  // namespace quarra
