#pragma once
// Repairs parts of a catalog that were registered in a wrong but self-consistent
// place (on a similar-looking neighbouring tooth, say): finds groups of registrations
// that disagree with the poses all in the same way, checks with a minimum cut that the
// views separate into two parts by breaking fewer agreeing links than the group holds,
// moves one part by the group's common correction and marks the broken registrations
// failed. Up to 100 such splits, then the pose table is re-based on its anchor view.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/graph/ConsistencyGraph.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/graph/ViewTable.h"

namespace quarra {

struct AmbiguityEdge {
  std::int32_t a = 0, b = 0;  // b >= a
  std::int32_t score = 0;     // 1 (weak) to 99 (strong)
  Matrix4x4 transform;        // a's coordinates into b's
};

struct EdgeResidual {
  std::int32_t a = 0, b = 0, score = 0;
  Matrix4x4 residual;  // P(b) × transform × inverse(P(a)); the identity when it agrees
};

struct ResidualGroup {
  std::vector<EdgeResidual> residuals;
  Matrix4x4 centre;
  float orderKey = 0.0f;
};

class AmbiguityResolver {
 public:
  static constexpr int kMaxSplits = 100;

  explicit AmbiguityResolver(const GroupedViewsParameters* parameters) : parameters(parameters) {}

  void Resolve(ViewPoseMap& poses, ViewMatchGraph& graph, const ViewTable& views);
  void ClearEdges() { edges.clear(); }

  static std::uint64_t Key(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
  }
  // 1 for a registration whose error is at or beyond maxDistance, up to 99.
  std::int32_t EdgeScore(const ViewRegistration& r) const;
  void BuildEdges(const ViewTable& views, const ViewPoseMap& poses, ViewMatchGraph& graph);
  std::list<EdgeResidual> EdgeResiduals(const ViewPoseMap& poses) const;
  ConsistencyGraph::Graph BuildConsistencyGraph(const ViewPoseMap& poses) const;
  bool ClusterResiduals(std::list<EdgeResidual>& list, ResidualGroup& group) const;
  std::vector<ResidualGroup> BuildGroups(std::list<EdgeResidual> list, const ViewPoseMap& poses) const;
  bool SplitGroup(const ResidualGroup& group, ViewMatchGraph& graph, ViewPoseMap& poses, const ViewTable& views);
  // Keeps the anchor view's stored pose: every pose := stored(anchor) × inverse(P(anchor)) × pose.
  void Rebase(ViewPoseMap& poses, const ViewTable& views) const;

  float consistencyThreshold = 0.2f;
  std::int32_t minGroupEdges = 1;
  std::map<std::uint64_t, AmbiguityEdge> edges;
  const GroupedViewsParameters* parameters;
};

}  // namespace quarra
