#pragma once
// The graph of view links that agree with the current poses: per view its neighbours
// with the link's strength (1 to 99), every link stored at both ends, and its connected
// components ordered by their smallest member.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace quarra {

class ConsistencyGraph {
 public:
  using Links = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (neighbour, score)
  using Graph = std::map<std::int32_t, Links>;
  using ComponentList = std::vector<std::set<std::int32_t>>;

  static ComponentList Components(const Graph& graph);
  // Components of the subgraph induced by `members`; members that are no node of the
  // graph belong to none.
  static ComponentList SubsetComponents(const Graph& graph, const std::set<std::int32_t>& members);
};

}  // namespace quarra
