/*
 * Runs the two stages in a fixed order, pose averaging and then the ambiguity resolver, on either
 * the owner's live data or a caller's snapshot. Failed edges are removed only after the resolver,
 * since it is the stage that marks registrations failed.
 */
#include "engine/registration/graph/ViewsOptimization.h"

namespace quarra {

// Both stages point at the member parameters_, not at the argument, so SetParameters reaches them
// without rebuilding anything.
ViewsOptimization::ViewsOptimization(ViewPoseOwner& owner, const GroupedViewsParameters& parameters)
    : owner_(owner), parameters_(parameters), averaging_(&parameters_), resolver_(&parameters_) {
  averaging_.minThreshold = 0.3f;
  averaging_.iterationCount = 800;
  resolver_.consistencyThreshold = 0.1f;
}

void ViewsOptimization::Optimize() {
  ViewPoseMap poses;
  owner_.GetViewPoses(poses);
  const ViewTable views = owner_.GetViewTable();
  ViewMatchGraph& graph = owner_.OptimizationGraph();
  averaging_.Optimize(poses, views, graph, false);
  resolver_.Resolve(poses, graph, views);
  graph.RemoveFailedEdges();
  std::map<std::int32_t, float> motions;
  owner_.ApplyViewPoses(poses, motions, kResendMotion);
  resolver_.ClearEdges();
}

void ViewsOptimization::OptimizeAsync(ViewPoseMap& poses, ViewMatchGraph& graph, const ViewTable& views) {
  averaging_.Optimize(poses, views, graph, true);
  resolver_.Resolve(poses, graph, views);
  graph.RemoveFailedEdges();
}

void ViewsOptimization::Apply(const ViewPoseMap& poses) {
  if (poses.empty()) return;
  std::map<std::int32_t, float> motions;
  owner_.ApplyViewPoses(poses, motions, kResendMotion);
  // OptimizeAsync leaves the resolver's edges in place; they are dropped here, once the poses are
  // written back.
  resolver_.ClearEdges();
}

}  // namespace quarra
