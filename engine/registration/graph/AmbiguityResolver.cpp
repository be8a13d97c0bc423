/*
 * Finds groups of registrations that contradict the current poses by one common motion, and
 * corrects the poses by moving one side of the contradiction. Edges are gathered once from the
 * match graph; each round then derives residuals from the poses, clusters them into groups and
 * tries to split the views with a minimum cut. A successful split changes the poses, the match
 * graph and the stored edges together, so groups are rebuilt before the next one. At the end the
 * poses are shifted as a whole to put the anchor view back on its stored pose.
 */
#include "engine/registration/graph/AmbiguityResolver.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/core/geometry/MatrixDecomposition.h"
#include "engine/core/geometry/PoseInterpolator.h"
#include "engine/registration/graph/FlowGraph.h"

namespace quarra {
namespace {

// Computes poses[b] × transform × inverse(poses[a]), which is the identity when the registration
// agrees with both poses. Both views need a pose, as at() throws otherwise; callers check this
// first.
Matrix4x4 Residual(const ViewPoseMap& poses, const AmbiguityEdge& e) {
  Matrix4x4 r = poses.at(e.b);
  r.Multiply(e.transform);
  Matrix4x4 inverseA = poses.at(e.a);
  inverseA.Invert();
  r.Multiply(inverseA);
  return r;
}

bool MakeRigid(Matrix4x4& m) {
  MatrixDecompositionRigid rigid;
  return rigid.Decompose(&m) && rigid.Compose(&m);
}

}  // namespace

// Runs from 1 for an error at or above maxDistance to 99 for no error with g at its cap of 3. Half
// the allowed error with g = 1 gives 0.5 * 99 * 0.33 = 16.3, truncated to 16, plus 1 = 17.
std::int32_t AmbiguityResolver::EdgeScore(const ViewRegistration& r) const {
  float f = r.rmsError / parameters->maxDistance;
  if (!(f < 1.0f)) f = 1.0f;  // also when the quotient is not a number
  const float g = std::min(static_cast<float>(r.inlierCount) / (4500.0f * parameters->minInliersRatio), 3.0f);
  return 1 - static_cast<std::int32_t>(std::trunc(((1.0f - f) * -99.0f) * (0.33f * g)));
}

void AmbiguityResolver::BuildEdges(const ViewTable& views, const ViewPoseMap& poses, ViewMatchGraph& graph) {
  for (const auto& [a, entry] : views) {
    const ViewMatchGraph::EdgeMap* node = graph.FindNode(a);
    // Both ends need a pose for the residual.
    if (!node || !poses.count(a)) continue;
    for (const auto& [b, r] : *node) {
      // A pair listed under both of its views is taken once, from the smaller index, which also
      // fixes the direction of the transform. Zero inliers mark a failed registration.
      if (b < a || r.inlierCount == 0 || !poses.count(b)) continue;
      edges.emplace(Key(a, b), AmbiguityEdge{a, b, EdgeScore(r), r.pose});
    }
  }
}

std::list<EdgeResidual> AmbiguityResolver::EdgeResiduals(const ViewPoseMap& poses) const {
  std::list<EdgeResidual> out;
  for (const auto& [key, e] : edges)
    if (poses.count(e.a) && poses.count(e.b)) out.push_back({e.a, e.b, e.score, Residual(poses, e)});
  return out;
}

ConsistencyGraph::Graph AmbiguityResolver::BuildConsistencyGraph(const ViewPoseMap& poses) const {
  ConsistencyGraph::Graph g;
  for (const auto& [key, e] : edges) {
    // Creates the nodes first, so that a view without a consistent edge is still in the graph,
    // with no links.
    g[e.a];
    g[e.b];
  }
  for (const auto& [key, e] : edges) {
    if (!poses.count(e.a) || !poses.count(e.b)) continue;
    if (MotionScore(Residual(poses, e), 5.0f, 0.2f) < consistencyThreshold) {
      g[e.a].emplace_back(e.b, e.score);
      g[e.b].emplace_back(e.a, e.score);
    }
  }
  return g;
}

// Takes the front residual as seed and moves the ones close to it from the list into the cluster.
// False on an empty list is what ends the loop in BuildGroups.
bool AmbiguityResolver::ClusterResiduals(std::list<EdgeResidual>& list, ResidualGroup& group) const {
  if (list.empty()) return false;
  std::vector<EdgeResidual> cluster{list.front()};
  list.pop_front();
  Matrix4x4 centre = cluster.front().residual;
  for (;;) {
    const Matrix4x4 inverseCentre = Inverse(centre);
    bool moved = false;
    for (auto it = list.begin(); it != list.end();) {
      Matrix4x4 d = it->residual;
      d.Multiply(inverseCentre);
      if (MotionScore(d, 5.0f, 0.2f) < consistencyThreshold) {
        cluster.push_back(*it);
        it = list.erase(it);
        moved = true;
      } else {
        ++it;
      }
    }
    // The updated centre may bring further residuals into reach, hence another pass. Each repeated
    // pass has shortened the list, so the loop ends.
    if (!moved) break;
    // The centre: the residuals' rigid mean, strong registrations weighing least.
    float w0 = 0.0f;
    Matrix4x4 next = centre;
    for (const EdgeResidual& r : cluster) {
      // A score of 99 weighs 1 and a score of 17 weighs 83.
      const float w = static_cast<float>(std::max(0, 100 - r.score));
      if (w0 == 0.0f) {
        next = r.residual;
        w0 = w;
        continue;
      }
      PoseInterpolator pair;
      Matrix4x4 mixed;
      // The fraction is the share of the weight gathered so far. Three equal weights give 1/2 and
      // then 2/3, so each counts for a third. A residual that cannot be interpolated is left out
      // of the mean but stays in the cluster.
      if (pair.Set(&r.residual, &next) && pair.Interpolate(w0 / (w0 + w), &mixed)) {
        next = mixed;
        w0 += w;
      }
    }
    if (w0 > 0.0f && MakeRigid(next)) centre = next;
  }
  group.residuals = cluster;
  group.centre = centre;
  std::int32_t sum = 0;
  for (const EdgeResidual& r : cluster) sum += r.score;
  const std::int32_t n = static_cast<std::int32_t>(cluster.size());
  // The mean score is an integer division: scores 10, 20 and 31 give 61 / 3 = 20, then 20 / 3 =
  // 6.67. At equal mean scores a larger group gets the smaller key.
  group.orderKey = static_cast<float>(sum / n) / static_cast<float>(n);
  return true;
}

std::vector<ResidualGroup> AmbiguityResolver::BuildGroups(std::list<EdgeResidual> list,
                                                          const ViewPoseMap& poses) const {
  const ConsistencyGraph::Graph g = BuildConsistencyGraph(poses);
  std::vector<ResidualGroup> groups;
  ResidualGroup cluster;
  auto largest = [](const ConsistencyGraph::ComponentList& components) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < components.size(); ++k)
      if (components[k].size() > components[best].size()) best = k;
    return components[best];
  };
  while (ClusterResiduals(list, cluster)) {
    // Trim to the views that agree among themselves on each side; the rest go back.
    for (const bool bSide : {false, true}) {
      std::set<std::int32_t> side;
      for (const EdgeResidual& r : cluster.residuals) side.insert(bSide ? r.b : r.a);
      const ConsistencyGraph::ComponentList components = ConsistencyGraph::SubsetComponents(g, side);
      if (components.empty()) {
        // These residuals are dropped; put back into the list, they could form the same cluster
        // again without end.
        cluster.residuals.clear();
        break;
      }
      const std::set<std::int32_t> keep = largest(components);
      std::vector<EdgeResidual> kept;
      for (const EdgeResidual& r : cluster.residuals) {
        if (keep.count(bSide ? r.b : r.a)) {
          kept.push_back(r);
        } else {
          // Goes to the back of the list, where it can still join or seed a later cluster.
          list.push_back(r);
        }
      }
      cluster.residuals = kept;
    }
    if (!cluster.residuals.empty()) groups.push_back(cluster);
  }
  return groups;
}

// Separates the group's a views from its b views and moves one part by the group's centre.
// Returning false leaves the poses, the match graph and the edges as they were, so Resolve can go
// on to the next group.
bool AmbiguityResolver::SplitGroup(const ResidualGroup& group, ViewMatchGraph& graph, ViewPoseMap& poses,
                                   const ViewTable& views) {
  ConsistencyGraph::Graph g = BuildConsistencyGraph(poses);
  FlowGraph flow;
  for (const auto& [f, links] : g)
    for (const auto& [h, score] : links)
      if (score <= 100 && f < h) flow.AddEdge(f, h, score);
  for (const EdgeResidual& r : group.residuals) {
    // Unbounded capacity keeps the cut off these helper edges, so it has to run through
    // registrations between views.
    flow.AddEdge(FlowGraph::kSource, r.a, FlowGraph::kUnbounded);
    flow.AddEdge(FlowGraph::kSink, r.b, FlowGraph::kUnbounded);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> cut;
  flow.MinCut(&cut);
  // The cut must sacrifice fewer registrations than the group explains, by at least minGroupEdges:
  // with 10 residuals and a margin of 3, a cut of 7 passes and 8 does not. The signed casts keep
  // the difference from wrapping.
  if (static_cast<std::int64_t>(cut.size()) >
      static_cast<std::int64_t>(group.residuals.size()) - minGroupEdges)
    return false;
  for (const auto& [x, y] : cut) {
    // The consistency graph stores each link under both views, so both directions have to go
    // before the components are taken.
    auto drop = [&](std::int32_t from, std::int32_t to) {
      auto it = g.find(from);
      if (it == g.end()) return;
      auto& links = it->second;
      links.erase(std::remove_if(links.begin(), links.end(), [&](const auto& l) { return l.first == to; }),
                  links.end());
    };
    drop(x, y);
    drop(y, x);
  }
  const ConsistencyGraph::ComponentList components = ConsistencyGraph::Components(g);
  std::int32_t smallestA = group.residuals.front().a, smallestB = group.residuals.front().b;
  for (const EdgeResidual& r : group.residuals) {
    smallestA = std::min(smallestA, r.a);
    smallestB = std::min(smallestB, r.b);
  }
  auto position = [&](std::int32_t v) {
    for (std::size_t k = 0; k < components.size(); ++k)
      if (components[k].count(v)) return static_cast<std::int32_t>(k);
    return std::int32_t{-1};
  };
  const std::int32_t u = position(smallestA), w = position(smallestB);
  auto locked = [&](std::int32_t c) {
    if (c < 0) return false;
    for (std::int32_t v : components[static_cast<std::size_t>(c)]) {
      const auto it = views.find(v);
      if (it != views.end() && it->second.poseLocked) return true;
    }
    return false;
  };
  const bool lockedU = locked(u), lockedW = locked(w);
  // With u equal to w the cut has not separated the two sides, and with a locked view in both
  // neither may move.
  if (u < 0 || w < 0 || u == w || (lockedU && lockedW)) return false;
  // Move the side that is free: u by the centre, or, when u holds the locked view, w by
  // its inverse. Either way poses[b] × transform = centre × poses[a] afterwards.
  const bool moveU = !lockedU;
  // For a centre that shifts by 3 along x, the a side moves by +3 or the b side by -3.
  const Matrix4x4 correction = moveU ? group.centre : Inverse(group.centre);
  for (std::int32_t v : components[static_cast<std::size_t>(moveU ? u : w)]) {
    auto [it, fresh] = poses.try_emplace(v, Matrix4x4());
    it->second.PreMultiply(correction);
  }
  const ViewRegistration failed{Matrix4x4(), 0.0f, 0};
  for (const auto& [x, y] : cut) {
    graph.SetEdge(x, y, failed);
    // BuildEdges runs once per Resolve, so the edge must also leave this map or the next round
    // would count it again.
    edges.erase(Key(std::min(x, y), std::max(x, y)));
  }
  return true;
}

void AmbiguityResolver::Rebase(ViewPoseMap& poses, const ViewTable& views) const {
  const std::int32_t* anchor = FindAnchorView(views);
  if (!anchor || poses.empty()) return;
  const auto it = poses.find(*anchor);
  if (it == poses.end()) return;
  Matrix4x4 x = views.at(*anchor).storedPose;
  // Computed before the loop, which overwrites the anchor's own pose too. One common factor on the
  // left keeps the poses relative to each other.
  x.Multiply(Inverse(it->second));
  for (auto& [v, pose] : poses) pose.PreMultiply(x);
}

void AmbiguityResolver::Resolve(ViewPoseMap& poses, ViewMatchGraph& graph, const ViewTable& views) {
  BuildEdges(views, poses, graph);
  // One split per round at most, because it moves poses and makes the remaining groups stale.
  for (int k = 1; k <= kMaxSplits; ++k) {
    std::vector<ResidualGroup> groups = BuildGroups(EdgeResiduals(poses), poses);
    for (ResidualGroup& group : groups) {
      // A view on both sides would join the source to the sink.
      std::set<std::int32_t> asA, asB;
      for (const EdgeResidual& r : group.residuals) asA.insert(r.a), asB.insert(r.b);
      auto& rs = group.residuals;
      // With the pairs (1, 5), (5, 9) and (2, 8), view 5 is on both sides, so the first two go and
      // (2, 8) stays. Both sets are complete before anything is removed.
      rs.erase(std::remove_if(rs.begin(), rs.end(),
                              [&](const EdgeResidual& r) {
                                return (asA.count(r.a) && asB.count(r.a)) || (asA.count(r.b) && asB.count(r.b));
                              }),
               rs.end());
    }
    // Comes after the removal above, which may have shrunk a group to the limit.
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const ResidualGroup& g) {
                                  return static_cast<std::int32_t>(g.residuals.size()) <= minGroupEdges;
                                }),
                 groups.end());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ResidualGroup& x, const ResidualGroup& y) { return x.orderKey < y.orderKey; });
    bool split = false;
    for (const ResidualGroup& group : groups) {
      // A centre close to the identity means that the group already agrees with the poses, so
      // there is nothing to correct.
      if (MotionScore(Inverse(group.centre), 5.0f, 0.2f) < consistencyThreshold) continue;
      if (SplitGroup(group, graph, poses, views)) {
        split = true;
        break;
      }
    }
    if (!split) break;
  }
  Rebase(poses, views);
}

}  // namespace quarra
