/*
 * Does the arithmetic on one run's weighted sums: the constructor turns an observation into
 * products, += adds or withdraws them, and the averages divide by the weight again. Products and
 * sums are held at the limits of their stored type, except that the colour of a negative weight
 * wraps on purpose.
 */
#include "engine/registration/fusion/ScanCell.h"

#include <algorithm>
#include <limits>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// The product or sum of two int32 values fits in 64 bits, so the clamp sees the exact result.
std::int32_t SaturateInt(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Colour sums are unsigned, but a withdrawn observation carries a negative weight and
// so a negative product stored in the same bits: the weight's sign says which it is.
std::uint32_t AddColor(std::uint32_t sum, std::uint32_t add, bool negative) {
  if (negative) return sum + add;  // modular: exactly undoes an earlier addition
  const std::uint64_t total = std::uint64_t{sum} + add;
  return total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(total);
}

// Channel 200 with weight -3 gives -600, stored as 4294966696; added to a sum of 1000 it wraps
// round to 400.
std::uint32_t ColorProduct(std::uint32_t channel, std::int32_t weight) {
  const std::int64_t p = std::int64_t{channel} * weight;
  if (p >= 0) return static_cast<std::uint32_t>(std::min<std::int64_t>(p, std::numeric_limits<std::uint32_t>::max()));
  return static_cast<std::uint32_t>(p);  // negative: the modular form that += undoes
}

}  // namespace

ScanCell::ScanCell(std::uint32_t runLength, std::int32_t value, std::int32_t observationWeight,
                   std::uint32_t red, std::uint32_t green, std::uint32_t blue)
    : length(runLength),
      valueSum(SaturateInt(std::int64_t{value} * observationWeight)),
      weight(observationWeight),
      colorSum{ColorProduct(red, observationWeight), ColorProduct(green, observationWeight),
               ColorProduct(blue, observationWeight)} {}

ScanCell& ScanCell::operator+=(const ScanCell& other) {
  if (other.weight == 0) return *this;
  // A mismatch is only logged: the sums are still added and this cell keeps its own length, so
  // callers split runs first, as ScanLine::Add does.
  if (other.length != length)
    QLOG_ERROR("ScanCell: [BUG] cells don't have same length ({} vs {})", length, other.length);
  valueSum = SaturateInt(std::int64_t{valueSum} + other.valueSum);
  const bool negative = other.weight < 0;
  for (int k = 0; k < 3; ++k) colorSum[k] = AddColor(colorSum[k], other.colorSum[k], negative);
  weight = SaturateInt(std::int64_t{weight} + other.weight);
  return *this;
}

std::int16_t ScanCell::ValueAverage() const {
  if (weight == 0) return 0;
  // Truncation turns -1 / 2 into 0, which no longer counts as below kSurfaceIso.
  return static_cast<std::int16_t>(std::int64_t{valueSum} / weight);
}

std::uint32_t ScanCell::ColorAverage(int channel) const {
  if (weight == 0) return 0;
  return colorSum[channel] / static_cast<std::uint32_t>(weight);
}

}  // namespace quarra
