#include "engine/imaging/decoding/EnforceStripeOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// Per-row scratch, sized once per thread and refilled by every row, so that a frame
// allocates nothing.
struct RowScratch {
  std::vector<int> owners;
  std::vector<int> conflicts;
  std::vector<float> codes;
  std::vector<int> line;  // pixel -> owning record of the row at hand, -1 when none
  std::vector<std::uint64_t> bits;  // pixels whose owner has a code, all 0 between rows
  RowBuckets buckets;
};

RowScratch& Scratch() {
  thread_local RowScratch scratch{std::vector<int>(kMaxOrderWidth), std::vector<int>(kMaxOrderWidth),
                                  std::vector<float>(kMaxOrderWidth), std::vector<int>(kMaxOrderWidth, -1),
                                  std::vector<std::uint64_t>((kMaxOrderWidth + 63) / 64, 0), {}};
  return scratch;
}

bool Conflict(float leftCode, float rightCode) { return leftCode <= rightCode; }

// Sorts by label with the very comparisons and moves a sort of the records makes, on
// four-byte keys (label above, index below) instead of the records: the records end in
// the same order, ties included, as the order passes and the map need, for a sixth of
// the bytes moved.
void SortByLabel(std::span<StripePeak> list) {
  const auto byLabel = [](const StripePeak& a, const StripePeak& b) { return a.label < b.label; };
  constexpr std::size_t kIndexBits = 24;
  const std::size_t n = list.size();
  thread_local std::vector<std::uint32_t> keys;
  thread_local std::vector<StripePeak> moved;
  bool proxied = n < (std::size_t{1} << kIndexBits);
  if (proxied) {
    try {
      if (keys.size() < n) keys.resize(n);
      if (moved.size() < n) moved.resize(n);
    } catch (const std::bad_alloc&) {
      proxied = false;
    }
  }
  if (!proxied) {
    std::sort(list.begin(), list.end(), byLabel);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    keys[i] = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(list[i].label ^ 0x80)) << kIndexBits) |
              static_cast<std::uint32_t>(i);
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n),
            [](std::uint32_t a, std::uint32_t b) { return (a >> kIndexBits) < (b >> kIndexBits); });
  constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << kIndexBits) - 1;
  for (std::size_t i = 0; i < n; ++i) moved[i] = list[keys[i] & kIndexMask];
  std::copy_n(moved.begin(), n, list.begin());
}

}  // namespace

void EnforceStripeOrder(std::span<StripePeak> list, const std::array<int, 2>& size) {
  SortByLabel(list);
  auto begin = list.begin();
  for (int hi : {2, 5, 6}) {
    const int lo = hi == 2 ? 0 : (hi == 5 ? 3 : 6);
    begin = std::find_if(begin, list.end(), [lo](const StripePeak& p) { return p.label >= lo; });
    auto end = std::find_if(begin, list.end(), [hi](const StripePeak& p) { return p.label > hi; });
    EnforceRowOrder(std::span<StripePeak>(begin, end), size);
    begin = end;
  }
}

bool RowBuckets::Reserve(std::size_t records, int rows) {
  try {
    if (start_.size() < static_cast<std::size_t>(rows) + 1) start_.resize(static_cast<std::size_t>(rows) + 1);
    if (order_.size() < records) order_.resize(records);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("RowBuckets: no memory for {} records over {} rows", records, rows);
    return false;
  }
  return true;
}

void EnforceRowOrder(std::span<StripePeak> group, const std::array<int, 2>& size) {
  const int W = size[0], H = size[1];
  if (group.empty() || W <= 0 || H <= 0) return;
  if (W > kMaxOrderWidth) {
    QLOG_ERROR("EnforceRowOrder: rows of {} columns, at most {} are supported", W, kMaxOrderWidth);
    return;
  }
  // Row by row, each in list order: a pixel's owner is then found exactly as a pass
  // over the whole list finds it, without an image-sized index.
  RowBuckets& buckets = Scratch().buckets;
  if (!buckets.Build(group, H, [](const StripePeak& p) { return p.valid == 1; })) return;
  for (int row = 0; row < H; ++row) EnforceOrderOfRow(group, buckets.Row(row), W);
}

void EnforceOrderOfRow(std::span<StripePeak> group, std::span<const int> records, int width) {
  const int W = width;
  if (records.size() < 2 || W <= 0 || W > kMaxOrderWidth) return;
  RowScratch& scratch = Scratch();
  int* line = scratch.line.data();
  int* P = scratch.owners.data();
  int* counter = scratch.conflicts.data();
  float* C = scratch.codes.data();
  const auto checked = [W](const StripePeak& p) {
    return p.valid == 1 && p.col >= 0.0f && p.col < static_cast<float>(W);
  };
  // A pixel belongs to one record: the higher label, then the stronger, then the first.
  int lowest = W, highest = -1;
  for (const int i : records) {
    const StripePeak& p = group[i];
    if (!checked(p)) continue;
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
  // The owners with a code, left to right, from a bit per pixel: a row reads only its
  // words, however sparse it is.
  std::uint64_t* bits = scratch.bits.data();
  for (const int i : records) {
    const StripePeak& p = group[i];
    if (!checked(p)) continue;
    const int x = static_cast<int>(p.col);
    if (line[x] == i && p.code >= 0.0f) bits[x >> 6] |= std::uint64_t{1} << (x & 63);
  }
  int l = 0;
  for (int word = lowest >> 6; word <= (highest >> 6) && highest >= 0; ++word) {
    for (std::uint64_t w = bits[word]; w != 0; w &= w - 1) P[l++] = line[(word << 6) + __builtin_ctzll(w)];
    bits[word] = 0;
  }
  for (const int i : records) {
    const StripePeak& p = group[i];
    if (checked(p)) line[static_cast<int>(p.col)] = -1;
  }
  if (l < 2) return;
  for (int k = 0; k < l; ++k) C[k] = group[P[k]].code;
  // Codes that fall strictly from left to right have no conflict at all.
  bool ordered = true;
  for (int k = 0; k + 1 < l; ++k) ordered &= C[k] > C[k + 1];
  if (ordered) return;
  // Counted without branches: which pairs conflict follows no pattern a branch could
  // learn.
  std::fill_n(counter, l, 0);
  for (int p = 0; p < l; ++p) {
    const float left = C[p];
    int conflicts = 0;
    for (int q = p + 1; q < l; ++q) {
      const int c = Conflict(left, C[q]) ? 1 : 0;
      conflicts += c;
      counter[q] += c;
    }
    counter[p] += conflicts;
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

}  // namespace quarra
