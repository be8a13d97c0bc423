/*
 * Copies index and value lists into a pair of library heap arrays and keeps a table of the pairs
 * still out. Handing over enters the pair under the address of its index array; releasing frees
 * both arrays only if the record matches an entry, which it removes. A mutex guards the table.
 */
#include "engine/core/mesh/KxPointValueHandOver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/core/memory/LibraryHeap.h"

namespace quarra {
namespace {

struct Pair {
  const void* values;
  // Only compared as an address, never dereferenced, so the record may be gone by then.
  const KXPointValue* owner;
};

struct HandedOut {
  std::mutex mutex;
  std::unordered_map<const void*, Pair> byIndices;
};

HandedOut& Registry() {
  static HandedOut* registry = new HandedOut;  // outlives every static destructor
  return *registry;
}

}  // namespace

bool HandOverPointValues(KXPointValue& record, const std::vector<std::int32_t>& indices,
                         const std::vector<float>& values) {
  // The shorter list sets the count. At 0 both pointers become null and the table gets no entry.
  const std::size_t n = std::min(indices.size(), values.size());
  if (n > static_cast<std::size_t>(INT32_MAX)) return false;
  std::int32_t* i = nullptr;
  float* v = nullptr;
  if (n > 0) {
    i = LibraryAllocateArray<std::int32_t>(n);
    v = LibraryAllocateArray<float>(n);
    if (!i || !v) {
      LibraryRelease(i);
      LibraryRelease(v);
      return false;
    }
    std::memcpy(i, indices.data(), n * sizeof(std::int32_t));
    std::memcpy(v, values.data(), n * sizeof(float));
    HandedOut& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byIndices[i] = Pair{v, &record};
  }
  record.count = static_cast<int>(n);
  record.indices = i;
  record.values = v;
  return true;
}

void ReleaseHandedOutPointValues(const KXPointValue& record, PointValueOwner owner) {
  if (!record.indices) return;
  HandedOut& r = Registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.byIndices.find(record.indices);
    if (it == r.byIndices.end() || it->second.values != record.values) return;
    if (owner == PointValueOwner::kRecord && it->second.owner != &record) return;
    // Erased before the arrays are freed: a freed address may be handed out again by another
    // thread, and a late erase would remove that new entry.
    r.byIndices.erase(it);
  }
  LibraryRelease(record.indices);
  LibraryRelease(record.values);
}

std::size_t HandedOutPointValueCount() {
  HandedOut& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.byIndices.size();
}

}  // namespace quarra
