/*
 * Hands out view indices from one counter and files new views under them. Each access to the
 * counter goes through the same lock, so two threads cannot draw the same index.
 */
#include "engine/registration/views/ViewIndex.h"

#include <limits>

namespace quarra {
namespace {
std::int32_t nextViewIndex = 0;  // guarded by the view-index lock
}  // namespace

std::int32_t InsertNewView(ViewMap& views, std::unique_ptr<SingleView> view) {
  std::int32_t index = -1;
  InViewIndexLock([&] {
    index = nextViewIndex++;
    views[index] = std::move(view);
  });
  return index;
}

void RaiseViewIndexAbove(std::int32_t index) {
  InViewIndexLock([&] {
    // With the next index at 4, 9 raises it to 10 and 2 changes nothing.
    if (index < std::numeric_limits<std::int32_t>::max() && nextViewIndex <= index) nextViewIndex = index + 1;
  });
}

std::int32_t PeekNextViewIndex() {
  std::int32_t index = 0;
  InViewIndexLock([&] { index = nextViewIndex; });
  return index;
}

}  // namespace quarra
