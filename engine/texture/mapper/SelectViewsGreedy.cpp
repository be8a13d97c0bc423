/*
 * Keeps an owner for each element and a state for each view. Each pass recounts what the open
 * views would still add, takes the best score and marks that view's elements as owned, so later
 * counts can only shrink. The result is read back from the state map, whose key order makes it
 * ascending.
 */
#include "engine/texture/mapper/SelectViewsGreedy.h"

#include <cstddef>

namespace quarra {

bool SelectViewsGreedy(std::int32_t elementCount,
                       const std::map<std::int32_t, std::vector<std::int32_t>>& coverage,
                       std::map<std::int32_t, float>& qualities, std::int32_t minimumGain,
                       std::vector<std::int32_t>& output, const TextureStopCheck& stop) {
  std::vector<std::int32_t> owner(static_cast<std::size_t>(elementCount > 0 ? elementCount : 0), -1);
  // 0 still open, 1 chosen, -1 adds nothing any more.
  std::map<std::int32_t, int> state;
  for (const auto& entry : coverage) state[entry.first] = 0;

  for (std::size_t pass = 0; pass < coverage.size(); ++pass) {
    if (stop && stop()) return false;
    float bestScore = 0.0f;
    const std::vector<std::int32_t>* bestList = nullptr;
    std::int32_t best = -1;
    for (const auto& [view, elements] : coverage) {
      int& s = state[view];
      if (s != 0) continue;
      std::int32_t k = 0;
      for (const std::int32_t e : elements)
        if (e >= 0 && e < elementCount && owner[static_cast<std::size_t>(e)] == -1) ++k;
      // Owned elements never reopen, so zero is final; a view with a small non-zero count stays
      // open and is recounted.
      if (k == 0) {
        s = -1;
        continue;
      }
      const float score = static_cast<float>(k) * qualities[view];
      // Both tests are strict: with minimumGain 3, a view adding 3 elements is passed over.
      if (score > bestScore && k > minimumGain) {
        bestScore = score;
        best = view;
        bestList = &elements;
      }
    }
    if (!bestList) break;
    for (const std::int32_t e : *bestList)
      if (e >= 0 && e < elementCount) owner[static_cast<std::size_t>(e)] = best;
    state[best] = 1;
  }

  output.clear();
  for (const auto& [view, s] : state)
    if (s == 1) output.push_back(view);
  return true;
}

}  // namespace quarra
