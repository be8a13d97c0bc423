#include "engine/imaging/decoding/EnforceStripeOrder.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

constexpr int kMaxWidth = 544;

// Per-row scratch and the row buckets, sized once per thread and refilled by every
// call, so that a frame allocates nothing once warm.
struct RowScratch {
  std::vector<int> owners;
  std::vector<int> conflicts;
  std::vector<float> codes;
  std::vector<int> line;      // pixel -> owning record of the row at hand, -1 when none
  std::vector<int> order;     // the group's checked records, row by row, in list order
  std::vector<int> rowStart;  // where each row's records begin in `order`
};

RowScratch& Scratch() {
  thread_local RowScratch scratch{std::vector<int>(kMaxWidth), std::vector<int>(kMaxWidth),
                                  std::vector<float>(kMaxWidth), std::vector<int>(kMaxWidth, -1), {}, {}};
  return scratch;
}

bool Conflict(float leftCode, float rightCode) { return leftCode <= rightCode; }

}  // namespace

void EnforceStripeOrder(std::span<StripePeak> list, const std::array<int, 2>& size) {
  std::sort(list.begin(), list.end(), [](const StripePeak& a, const StripePeak& b) { return a.label < b.label; });
  auto begin = list.begin();
  for (int hi : {2, 5, 6}) {
    const int lo = hi == 2 ? 0 : (hi == 5 ? 3 : 6);
    begin = std::find_if(begin, list.end(), [lo](const StripePeak& p) { return p.label >= lo; });
    auto end = std::find_if(begin, list.end(), [hi](const StripePeak& p) { return p.label > hi; });
    EnforceRowOrder(std::span<StripePeak>(begin, end), size);
    begin = end;
  }
}

void EnforceRowOrder(std::span<StripePeak> group, const std::array<int, 2>& size) {
  const int W = size[0], H = size[1];
  if (group.empty() || W <= 0 || H <= 0) return;
  if (W > kMaxWidth) {
    QLOG_ERROR("EnforceRowOrder: rows of {} columns, at most {} are supported", W, kMaxWidth);
    return;
  }
  RowScratch& scratch = Scratch();
  const auto checked = [W, H](const StripePeak& p) {
    return p.valid == 1 && p.row >= 0 && p.row < H && p.col >= 0.0f && p.col < static_cast<float>(W);
  };
  try {
    if (scratch.rowStart.size() < static_cast<std::size_t>(H) + 1) scratch.rowStart.resize(static_cast<std::size_t>(H) + 1);
    if (scratch.order.size() < group.size()) scratch.order.resize(group.size());
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("EnforceRowOrder: no memory for the row buckets of {} records over {} rows", group.size(), H);
    return;
  }
  // Bucket the records by row, each row in list order: a pixel's owner is then found
  // exactly as a pass over the whole list finds it, without an image-sized index.
  int* start = scratch.rowStart.data();
  std::fill_n(start, H + 1, 0);
  for (const StripePeak& p : group)
    if (checked(p)) ++start[p.row + 1];
  for (int row = 0; row < H; ++row) start[row + 1] += start[row];
  int* order = scratch.order.data();
  for (std::size_t i = 0; i < group.size(); ++i) {
    const StripePeak& p = group[i];
    if (checked(p)) order[start[p.row]++] = static_cast<int>(i);
  }
  // The scatter moved every start to the next row's; shift them back.
  for (int row = H; row > 0; --row) start[row] = start[row - 1];
  start[0] = 0;

  int* line = scratch.line.data();
  int* P = scratch.owners.data();
  int* counter = scratch.conflicts.data();
  float* C = scratch.codes.data();
  for (int row = 0; row < H; ++row) {
    const int* records = order + start[row];
    const int count = start[row + 1] - start[row];
    if (count < 2) continue;
    // A pixel belongs to one record: the higher label, then the stronger, then the first.
    int lowest = W, highest = -1;
    for (int k = 0; k < count; ++k) {
      const int i = records[k];
      const StripePeak& p = group[i];
      const int x = static_cast<int>(p.col);
      lowest = std::min(lowest, x);
      highest = std::max(highest, x);
      int& cell = line[x];
      if (cell < 0) {
        cell = i;
        continue;
      }
      const StripePeak& owner = group[cell];
      if (owner.label < p.label || (owner.label == p.label && owner.strength < p.strength)) cell = i;
    }
    // The owners with a code, left to right.
    int l = 0;
    for (int x = lowest; x <= highest; ++x)
      if (line[x] >= 0 && group[line[x]].code >= 0.0f) P[l++] = line[x];
    for (int k = 0; k < count; ++k) line[static_cast<int>(group[records[k]].col)] = -1;
    if (l < 2) continue;
    for (int k = 0; k < l; ++k) C[k] = group[P[k]].code;
    // Codes that fall strictly from left to right have no conflict at all.
    bool ordered = true;
    for (int k = 0; k + 1 < l; ++k) ordered &= C[k] > C[k + 1];
    if (ordered) continue;
    std::fill_n(counter, l, 0);
    for (int p = 0; p < l; ++p)
      for (int q = p + 1; q < l; ++q)
        if (Conflict(C[p], C[q])) {
          ++counter[p];
          ++counter[q];
        }
    for (;;) {
      int worst = -1;
      float worstRatio = 0.0f;
      for (int k = 0; k < l; ++k) {
        if (counter[k] <= 0) continue;
        const float strength = group[P[k]].strength;
        const float ratio =
            strength > 0.0f ? static_cast<float>(counter[k]) / strength : std::numeric_limits<float>::infinity();
        if (ratio > worstRatio) {
          worstRatio = ratio;
          worst = k;
        }
      }
      if (worst < 0) break;
      const float removed = C[worst];
      for (int j = 0; j < l; ++j) {
        if (j == worst || C[j] < 0.0f) continue;
        const bool conflict = j < worst ? Conflict(C[j], removed) : Conflict(removed, C[j]);
        if (conflict) {
          --counter[j];
          --counter[worst];
        }
      }
      C[worst] = -1.0f;
      group[P[worst]].code = -1.0f;
      counter[worst] = 0;
    }
  }
}

}  // namespace quarra
