#pragma once
// A small undirected capacity graph over view indices with a source (-1) and a sink
// (-2), and its minimum cut by breadth-first augmenting paths. Everything is kept in
// ordered maps, so every search visits nodes in ascending index order.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quarra {

struct FlowEdge {
  std::int32_t capacity = 0;
  std::int32_t flow = 0;  // from this node to the neighbour
  std::int32_t residual = 0;
};

class FlowGraph {
 public:
  static constexpr std::int32_t kSource = -1;
  static constexpr std::int32_t kSink = -2;
  // Marks an edge without a limit: its residual stays at this value whatever its flow.
  static constexpr std::int32_t kUnbounded = 10000000;

  // Both directions get {capacity, 0, capacity}, replacing an existing edge.
  void AddEdge(std::int32_t a, std::int32_t b, std::int32_t capacity);
  // The maximum flow from the source to the sink; the saturated edges that separate
  // the source's side go to cutEdges (and `out`), in the order the search meets them.
  std::int32_t MinCut(std::vector<std::pair<std::int32_t, std::int32_t>>* out);

  std::map<std::int32_t, std::map<std::int32_t, FlowEdge>> nodes;
  std::vector<std::pair<std::int32_t, std::int32_t>> cutEdges;
};

}  // namespace quarra
