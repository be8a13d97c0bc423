/*
 * Appends fill a list's slots in the shared block until they are full, then copy them to a vector
 * in extra_; from then on spill_ sends both appends and reads there.
 */
#include "engine/core/mesh/ConnectionLists.h"

namespace quarra {

ConnectionLists::ConnectionLists(std::int32_t n)
    : counts_(static_cast<std::size_t>(n > 0 ? n : 0), 0),
      inline_(counts_.size() * kReserved),
      spill_(counts_.size(), -1) {}

void ConnectionLists::Append(std::int32_t v, std::int32_t value) {
  std::int32_t& count = counts_[v];
  if (spill_[v] < 0 && count < kReserved) {
    inline_[static_cast<std::size_t>(v) * kReserved + count] = value;
    ++count;
    return;
  }
  // With 8 entries inline, the ninth append lands here: all 8 are copied over first, so the order
  // holds, and room for 16 is reserved.
  if (spill_[v] < 0) {
    const auto first = inline_.begin() + static_cast<std::ptrdiff_t>(v) * kReserved;
    std::vector<std::int32_t> list;
    list.reserve(2 * kReserved);
    list.assign(first, first + kReserved);
    extra_.push_back(std::move(list));
    spill_[v] = static_cast<std::int32_t>(extra_.size() - 1);
  }
  extra_[spill_[v]].push_back(value);
  ++count;
}

bool ConnectionLists::Contains(std::int32_t v, std::int32_t value) const {
  const std::span<const std::int32_t> list = (*this)[v];
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i] == value) return true;
  return false;
}

}  // namespace quarra
