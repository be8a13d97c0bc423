/*
 * Pushes flow along shortest paths from source to sink until none has capacity left, then reads
 * the minimum cut off the final flow. The residuals are derived afresh from the flow before each
 * search, and the flow itself stays in the edges after the call, so a second MinCut on an
 * unchanged graph finds no path and returns the same cut.
 */
#include "engine/registration/graph/FlowGraph.h"

#include <cstdlib>
#include <deque>
#include <set>

#include "engine/core/util/Log.h"

namespace quarra {

void FlowGraph::AddEdge(std::int32_t a, std::int32_t b, std::int32_t capacity) {
  nodes[a][b] = FlowEdge{capacity, 0, capacity};
  nodes[b][a] = FlowEdge{capacity, 0, capacity};
  cutEdges.clear();
}

std::int32_t FlowGraph::MinCut(std::vector<std::pair<std::int32_t, std::int32_t>>* out) {
  if (out) out->clear();
  cutEdges.clear();
  // The lookup creates a missing source or sink, so both count towards n below.
  if (nodes[kSource].empty() || nodes[kSink].empty()) return 0;
  const std::int32_t n = static_cast<std::int32_t>(nodes.size());
  for (;;) {
    // Flow is signed: with capacity 5 and flow -3 the residual is 8, since 3 can be taken back
    // before 5 more are sent.
    for (auto& [node, edges] : nodes)
      for (auto& [neighbour, e] : edges) e.residual = e.capacity == kUnbounded ? kUnbounded : e.capacity - e.flow;
    std::map<std::int32_t, std::int32_t> distance, parent;
    // A simple path has at most n - 1 edges, so distance n means unreached, as does a node that is
    // its own parent.
    for (const auto& [node, edges] : nodes) distance[node] = n, parent[node] = node;
    distance[kSource] = 0;
    std::deque<std::int32_t> queue{kSource};
    while (!queue.empty()) {
      const std::int32_t o = queue.front();
      queue.pop_front();
      for (const auto& [e, edge] : nodes[o]) {
        if (e == o || edge.residual <= 0) continue;
        if (distance[o] + 1 < distance[e]) {
          distance[e] = distance[o] + 1;
          parent[e] = o;
          queue.push_back(e);
        }
      }
    }
    if (parent[kSink] == kSink) break;
    std::vector<std::int32_t> path{kSink};
    while (path.back() != kSource) path.push_back(parent[path.back()]);
    std::int32_t bottleneck = kUnbounded;
    // The path is stored from sink to source, hence the walk from its back.
    for (std::size_t k = path.size() - 1; k > 0; --k)
      bottleneck = std::min(bottleneck, nodes[path[k]][path[k - 1]].residual);
    if (bottleneck >= kUnbounded) {
      // Only unbounded edges from the source to the sink: the flow would grow for ever.
      QLOG_ERROR("FlowGraph::MinCut: [BUG] a path of unbounded edges joins the source and the sink");
      return 0;
    }
    for (std::size_t k = path.size() - 1; k > 0; --k) {
      // Keeps flow(a, b) = -flow(b, a), on which the residuals of both directions rely.
      nodes[path[k]][path[k - 1]].flow += bottleneck;
      nodes[path[k - 1]][path[k]].flow -= bottleneck;
    }
  }
  // The source's side: reached over edges that are not saturated.
  std::set<std::int32_t> reached{kSource};
  std::vector<std::pair<std::int32_t, std::int32_t>> saturated;
  std::deque<std::int32_t> queue{kSource};
  while (!queue.empty()) {
    const std::int32_t g = queue.front();
    queue.pop_front();
    for (const auto& [l, edge] : nodes[g]) {
      if (edge.flow == edge.capacity) {
        // The neighbour may still be reached by another way, so whether this edge crosses the cut
        // is decided only after the search.
        saturated.emplace_back(g, l);
      } else if (reached.insert(l).second) {
        queue.push_back(l);
      }
    }
  }
  for (const auto& pair : saturated)
    if (!reached.count(pair.second)) cutEdges.push_back(pair);
  if (out) *out = cutEdges;
  std::int32_t total = 0;
  for (const auto& [neighbour, edge] : nodes[kSource]) total += std::abs(edge.flow);
  return total;
}

}  // namespace quarra
