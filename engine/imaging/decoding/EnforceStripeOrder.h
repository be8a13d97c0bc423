#pragma once
// Across a row of the decoded images projector codes fall strictly from left to
// right. These passes remove the codes that break that order: per row, the stripe
// with the most conflicts for its strength loses its code, until none is left.
// Removed stripes keep their validity. Not reentrant: the per-row scratch is shared
// by the calls of one thread.
#include <array>
#include <span>
#include <vector>

#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

// The widest rows the order passes take.
inline constexpr int kMaxOrderWidth = 544;

// Sorts the list by label and enforces the order within the coarse (0..2), medium
// (3..5) and label-6 groups, in that order. Records of other labels take no part.
// size: {width, height} of the decoded images.
void EnforceStripeOrder(std::span<StripePeak> list, const std::array<int, 2>& size);

// One group. A pixel (row, truncated column) belongs to one valid record: the higher
// label, then the stronger one, then the first; records that lose their pixel, or lie
// outside the image, are not checked and keep their codes.
void EnforceRowOrder(std::span<StripePeak> group, const std::array<int, 2>& size);

// The indices of a list's records bucketed by row, each row in list order; the
// storage is kept between frames.
class RowBuckets {
 public:
  // Buckets the records of rows 0..rows-1 for which keep(record) holds. False, with
  // an error line and no rows, when the memory cannot be had.
  template <class Keep>
  bool Build(std::span<const StripePeak> list, int rows, Keep&& keep);
  std::span<const int> Row(int row) const {
    return {order_.data() + start_[row], static_cast<std::size_t>(start_[row + 1] - start_[row])};
  }

 private:
  bool Reserve(std::size_t records, int rows);
  std::vector<int> order_;
  std::vector<int> start_;
};

// The order pass of one row: `records` index the group's records of that row in list
// order. Those EnforceRowOrder would not check are passed over. May run on several
// threads at once for different rows; the scratch is per thread.
void EnforceOrderOfRow(std::span<StripePeak> group, std::span<const int> records, int width);

template <class Keep>
bool RowBuckets::Build(std::span<const StripePeak> list, int rows, Keep&& keep) {
  if (rows <= 0 || !Reserve(list.size(), rows)) return false;
  int* start = start_.data();
  std::fill_n(start, rows + 1, 0);
  for (const StripePeak& p : list)
    if (p.row >= 0 && p.row < rows && keep(p)) ++start[p.row + 1];
  for (int row = 0; row < rows; ++row) start[row + 1] += start[row];
  int* order = order_.data();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const StripePeak& p = list[i];
    if (p.row >= 0 && p.row < rows && keep(p)) order[start[p.row]++] = static_cast<int>(i);
  }
  // The scatter moved every start to the next row's; shift them back.
  for (int row = rows; row > 0; --row) start[row] = start[row - 1];
  start[0] = 0;
  return true;
}

}  // namespace quarra
