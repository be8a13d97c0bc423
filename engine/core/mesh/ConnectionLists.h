#pragma once
// One growable list of int32 per vertex, laid out for meshes of a million vertices:
// every list has room for its first 8 entries in one shared block (no allocation per
// vertex); only the few lists that outgrow that move to storage of their own.
// Entries keep the order in which they were appended.
#include <cstdint>
#include <span>
#include <vector>

namespace quarra {

class ConnectionLists {
 public:
  static constexpr std::int32_t kReserved = 8;

  // n empty lists. Throws std::bad_alloc when the block cannot be had.
  explicit ConnectionLists(std::int32_t n);

  std::int32_t ListCount() const { return static_cast<std::int32_t>(counts_.size()); }
  std::int32_t Count(std::int32_t v) const { return counts_[v]; }
  std::span<const std::int32_t> operator[](std::int32_t v) const {
    const std::int32_t* data =
        spill_[v] < 0 ? &inline_[static_cast<std::size_t>(v) * kReserved] : extra_[spill_[v]].data();
    return {data, static_cast<std::size_t>(counts_[v])};
  }

  // Throws std::bad_alloc when a list cannot grow.
  void Append(std::int32_t v, std::int32_t value);
  // Searches from the end, where the latest entries are.
  bool Contains(std::int32_t v, std::int32_t value) const;

 private:
  std::vector<std::int32_t> counts_;
  std::vector<std::int32_t> inline_;  // kReserved slots per list
  std::vector<std::int32_t> spill_;   // index into extra_, or -1 while the list fits inline
  std::vector<std::vector<std::int32_t>> extra_;
};

}  // namespace quarra
