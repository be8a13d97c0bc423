#pragma once
// Real points in a catalog, for tests that need a catalog of a given size.
#include <cstdint>

#include "engine/frame/GroupedViews.h"

namespace quarra::testing {

// A new view of the catalog holding `count` points 0.1 apart on a plane.
void AddViewPoints(GroupedViews& catalog, std::int32_t count);

}  // namespace quarra::testing
