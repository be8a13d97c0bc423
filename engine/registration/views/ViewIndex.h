#pragma once
// View indices are process-wide: one counter numbers the views of all catalogs, so a
// view keeps its index (and its file name) when views move between catalogs. The
// counter and the insertion of a new view into a catalog's map share one lock, an
// OpenMP critical section of its own, which the region edits also take for their
// shared point list.
#include <cstdint>
#include <memory>

#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

template <typename Function>
void InViewIndexLock(Function&& function) {
#pragma omp critical(odx_view_index)
  function();
}

// Files `view` under the next index and returns the index.
std::int32_t InsertNewView(ViewMap& views, std::unique_ptr<SingleView> view);
// After a catalog was read: the next index lies above `index`.
void RaiseViewIndexAbove(std::int32_t index);
// The index the next view will get.
std::int32_t PeekNextViewIndex();

}  // namespace quarra
