#include "engine/imaging/decoding/EnforceStripeOrder.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

constexpr int kMaxWidth = 544;

// Per-row scratch and the index image, sized once per thread and refilled by every
// call, so that a frame allocates nothing.
struct RowScratch {
  std::vector<int> owners;
  std::vector<int> conflicts;
  std::vector<int> index;
};

RowScratch& Scratch() {
  thread_local RowScratch scratch{std::vector<int>(kMaxWidth), std::vector<int>(kMaxWidth), {}};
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
  const std::size_t cellCount = static_cast<std::size_t>(W) * H;
  if (scratch.index.size() < cellCount) {
    try {
      scratch.index.resize(cellCount);
    } catch (const std::bad_alloc&) {
      QLOG_ERROR("EnforceRowOrder: no memory for the {}x{} index image", W, H);
      return;
    }
  }
  int* cells = scratch.index.data();
  std::fill_n(cells, cellCount, -1);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const StripePeak& p = group[i];
    if (p.valid != 1 || p.row < 0 || p.row >= H || !(p.col >= 0.0f) || p.col >= static_cast<float>(W)) continue;
    int& cell = cells[static_cast<std::size_t>(p.row) * W + static_cast<int>(p.col)];
    if (cell < 0) {
      cell = static_cast<int>(i);
      continue;
    }
    const StripePeak& owner = group[cell];
    if (owner.label < p.label || (owner.label == p.label && owner.strength < p.strength)) cell = static_cast<int>(i);
  }

  int* P = scratch.owners.data();
  int* counter = scratch.conflicts.data();
  for (int row = 0; row < H; ++row) {
    int* line = cells + static_cast<std::size_t>(row) * W;
    int l = 0;
    for (int x = 0; x < W; ++x)
      if (line[x] >= 0 && group[line[x]].code >= 0.0f) P[l++] = line[x];
    if (l < 2) continue;
    std::fill_n(counter, l, 0);
    for (int p = 0; p < l; ++p)
      for (int q = p + 1; q < l; ++q)
        if (Conflict(group[P[p]].code, group[P[q]].code)) {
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
      StripePeak& removed = group[P[worst]];
      for (int j = 0; j < l; ++j) {
        if (j == worst || group[P[j]].code < 0.0f) continue;
        const bool conflict =
            j < worst ? Conflict(group[P[j]].code, removed.code) : Conflict(removed.code, group[P[j]].code);
        if (conflict) {
          --counter[j];
          --counter[worst];
        }
      }
      removed.code = -1.0f;
      counter[worst] = 0;
      line[static_cast<int>(removed.col)] = -1;
    }
  }
}

}  // namespace quarra
