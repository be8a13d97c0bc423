#pragma once
// Annealed pose averaging over a catalog's view match graph: every free view's pose is
// replaced, iteration after iteration, by the weighted rigid average of the poses its
// registered neighbours imply for it. Outlying neighbours are dropped by a threshold
// that shrinks over the iterations; registrations with a small error weigh more. All
// views of an iteration see the poses of the previous one.
#include <cstdint>

#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/graph/ViewTable.h"

namespace quarra {

class AllViewsOptimize {
 public:
  explicit AllViewsOptimize(const GroupedViewsParameters* parameters) : parameters(parameters) {}

  // Runs iterationCount + 1 iterations over the views that are not locked; with serial
  // false the views of an iteration run in parallel (the results are the same).
  void Optimize(ViewPoseMap& poses, const ViewTable& views, ViewMatchGraph& graph, bool serial);
  // One view in iteration c; false (result untouched) without a pose for v or without a
  // kept candidate of positive weight.
  bool OptimizeView(ViewMatchGraph& graph, const ViewPoseMap& poses, const ViewTable& views, std::int32_t v,
                    std::int32_t c, std::int32_t validCount, Matrix4x4& result) const;
  // 1 in the first iteration (c = iterationCount), 1e-5 in the last (c = 0).
  float AnnealingBound(std::int32_t c) const;

  float minThreshold = 0.2f;
  std::int32_t iterationCount = 800;
  const GroupedViewsParameters* parameters;
};

}  // namespace quarra
