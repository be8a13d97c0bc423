#pragma once
// One view registered against the views of another catalog: feature match against
// every candidate view, then ICP for the best-scoring one only; every other candidate
// is recorded as a failed try, so that a caller keeping the tries never repeats one.
#include <cstdint>

#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

// ICP of the best candidate expects this many inliers times `minInliersRatio`: a fixed
// count, not the view's own point count.
inline constexpr std::int32_t kViewToViewsExpectedInliers = 6000;

// Adds an entry to `matches` (other view index -> registration of `view` into that
// view's coordinates) for every view of `others` that holds points and has no entry
// yet; with maxCandidates 0 or more, at most that many of them, drawn at random.
// `limits` are the other catalog's. Answers the number of ICP runs made (0 or 1).
std::int32_t MatchViewToViews(const ViewMap& others, const GroupedViewsParameters& limits, SingleView& view,
                              ViewMatches& matches, std::int32_t maxCandidates);

}  // namespace quarra
