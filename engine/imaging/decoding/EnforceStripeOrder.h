#pragma once
// Across a row of the decoded images projector codes fall strictly from left to
// right. These passes remove the codes that break that order: per row, the stripe
// with the most conflicts for its strength loses its code, until none is left.
// Removed stripes keep their validity. Not reentrant: the per-row scratch is shared
// by the calls of one thread.
#include <array>
#include <span>

#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

// Sorts the list by label and enforces the order within the coarse (0..2), medium
// (3..5) and label-6 groups, in that order. Records of other labels take no part.
// size: {width, height} of the decoded images.
void EnforceStripeOrder(std::span<StripePeak> list, const std::array<int, 2>& size);

// One group. A pixel (row, truncated column) belongs to one valid record: the higher
// label, then the stronger one, then the first; records that lose their pixel, or lie
// outside the image, are not checked and keep their codes.
void EnforceRowOrder(std::span<StripePeak> group, const std::array<int, 2>& size);

}  // namespace quarra
