/*
 * Lays points out in rows of 200: point 250 lands at x = 5.0, y = 0.1.
 */
#include "engine/frame/tests/support/ViewPoints.h"

namespace quarra::testing {

void AddViewPoints(GroupedViews& catalog, std::int32_t count) {
  std::int32_t index = -1;
  SingleView* view = catalog.CreateSingleView(index);
  if (!view) return;
  for (std::int32_t i = 0; i < count; ++i)
    view->InsertPoint(Point(0.1f * static_cast<float>(i % 200), 0.1f * static_cast<float>(i / 200), 0.0f, 0, 0, 1));
}

}  // namespace quarra::testing
