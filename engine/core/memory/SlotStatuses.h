#pragma once
// One change status byte per pool slot, in blocks of N, with the count of unreported
// changes and the cursor where the next report starts. The status pool keeps one
// table for its own slots; a cloud on a shared pool keeps its own table, so that each
// view sharing one pool reports only its own points.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace quarra {

enum PointStatus : std::uint8_t {
  kStatusNone = 0,     // no point, or its removal already reported
  kStatusReported = 1, // present and reported
  kStatusAdded = 2,    // added, not yet reported
  kStatusChanged = 3,  // changed, not yet reported
  kStatusRemoved = 4,  // removed, not yet reported
};

template <int N>
class TSlotStatuses {
 public:
  // A zeroed block for the next N slots; false without memory.
  bool AddBlock() {
    std::unique_ptr<std::uint8_t[]> statuses(new (std::nothrow) std::uint8_t[N]());
    if (!statuses) return false;
    try {
      blocks_.push_back(std::move(statuses));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  void DropLastBlock() {
    if (!blocks_.empty()) blocks_.pop_back();
  }
  // Adds blocks until `index` has a status; false without memory.
  bool Cover(std::int32_t index) {
    if (index < 0) return false;
    while (!InRange(index))
      if (!AddBlock()) return false;
    return true;
  }

  bool InRange(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < blocks_.size() * N;
  }
  std::uint8_t Get(std::int32_t index) const {
    return InRange(index) ? blocks_[index / N][index % N] : std::uint8_t{kStatusNone};
  }
  // The pending count grows when a slot without an unreported change gets a status.
  // False for a slot outside the blocks.
  bool Set(std::int32_t index, std::uint8_t status) {
    if (!InRange(index)) return false;
    std::uint8_t& s = blocks_[index / N][index % N];
    if (s < kStatusAdded) ++pending_;
    s = status;
    return true;
  }

  // The next unreported change from the cursor on, wrapping to the first block: kind
  // 3 for an added or changed slot (now reported), 4 for a removed one (now none).
  bool Pop(std::uint8_t& kind, std::int32_t& index) {
    if (pending_ == 0) return false;
    const std::size_t total = blocks_.size() * N;
    std::size_t at = cursor_ < total ? cursor_ : 0;
    for (std::size_t n = 0; n < total; ++n, at = (at + 1 == total ? 0 : at + 1)) {
      std::uint8_t& s = blocks_[at / N][at % N];
      if (s == kStatusAdded || s == kStatusChanged) {
        s = kStatusReported;
        kind = kStatusChanged;
      } else if (s == kStatusRemoved) {
        s = kStatusNone;
        kind = kStatusRemoved;
      } else {
        continue;
      }
      --pending_;
      cursor_ = at + 1 == total ? 0 : at + 1;
      index = static_cast<std::int32_t>(at);
      return true;
    }
    pending_ = 0;  // counts and statuses disagree: nothing is actually pending
    return false;
  }

  std::size_t Pending() const { return pending_; }

  // Every status back to none, the blocks kept.
  void Recycle() {
    for (auto& block : blocks_) std::fill_n(block.get(), N, std::uint8_t{kStatusNone});
    pending_ = 0;
    cursor_ = 0;
  }

  void Reset() {
    blocks_.clear();
    pending_ = 0;
    cursor_ = 0;
  }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t pending_ = 0;
  std::size_t cursor_ = 0;  // block * N + slot
};

}  // namespace quarra
