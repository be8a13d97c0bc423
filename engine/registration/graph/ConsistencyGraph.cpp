/*
 * Finds connected components by spreading the smallest view index along the links until no label
 * changes, then gathering the views that ended with the same label. A subset is handled by copying
 * out its induced subgraph and running the same search on that.
 */
#include "engine/registration/graph/ConsistencyGraph.h"

namespace quarra {

ConsistencyGraph::ComponentList ConsistencyGraph::Components(const Graph& graph) {
  std::map<std::int32_t, std::int32_t> label;
  for (const auto& [v, links] : graph) label[v] = v;
  auto lower = [&](std::int32_t v, std::int32_t neighbour, bool& changed) {
    const auto it = label.find(neighbour);
    if (it != label.end() && it->second < label[v]) {
      label[v] = it->second;
      changed = true;
    }
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [v, links] : graph)
      for (const auto& link : links) lower(v, link.first, changed);
    // The backward sweep carries a small label towards falling indices. On the chain 1-9-5-3 the
    // forward sweep gets label 1 only as far as 9; this one takes it on to 5 and 3 at once.
    for (auto it = graph.rbegin(); it != graph.rend(); ++it)
      for (auto l = it->second.rbegin(); l != it->second.rend(); ++l) lower(it->first, l->first, changed);
  }
  ComponentList components;
  std::map<std::int32_t, std::size_t> byLabel;
  // A final label is its component's smallest member, and views come in ascending order, so
  // components are created in the order of their smallest members.
  for (const auto& [v, l] : label) {
    auto [it, fresh] = byLabel.emplace(l, components.size());
    if (fresh) components.emplace_back();
    components[it->second].insert(v);
  }
  return components;
}

ConsistencyGraph::ComponentList ConsistencyGraph::SubsetComponents(const Graph& graph,
                                                                   const std::set<std::int32_t>& members) {
  Graph sub;
  for (std::int32_t v : members) {
    const auto it = graph.find(v);
    if (it == graph.end()) continue;
    Links& links = sub[v];
    for (const auto& link : it->second)
      if (members.count(link.first)) links.push_back(link);
  }
  return Components(sub);
}

}  // namespace quarra
