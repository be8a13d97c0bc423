/*
 * Checks minimum cuts and connected components, first on graphs small enough to work out by hand
 * and then on random graphs where Boost computes the expected answer. Each random test builds the
 * same graph twice, once in the project's types and once in Boost's, and compares values rather
 * than exact cuts, since several cuts can share the smallest capacity. The generators have fixed
 * seeds, so a failing trial number can be reproduced.
 */
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>
#include <random>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/graph/ConsistencyGraph.h"
#include "engine/registration/graph/FlowGraph.h"

namespace quarra {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(FlowGraph, OneLinkAndTwoParallelRoutes) {
  FlowGraph one;
  one.AddEdge(FlowGraph::kSource, 3, FlowGraph::kUnbounded);
  one.AddEdge(FlowGraph::kSink, 8, FlowGraph::kUnbounded);
  one.AddEdge(3, 8, 7);
  Pairs cut;
  // The terminal links are unbounded, so the link of 7 is the only one that can be cut.
  EXPECT_EQ(one.MinCut(&cut), 7);
  EXPECT_EQ(cut, (Pairs{{3, 8}}));

  // Source side {1, 2}, sink side {5, 6}: routes 1-5 (3) and 2-6 (4).
  FlowGraph two;
  two.AddEdge(FlowGraph::kSource, 1, FlowGraph::kUnbounded);
  two.AddEdge(FlowGraph::kSource, 2, FlowGraph::kUnbounded);
  two.AddEdge(FlowGraph::kSink, 5, FlowGraph::kUnbounded);
  two.AddEdge(FlowGraph::kSink, 6, FlowGraph::kUnbounded);
  // The links of 50 make it dear to cut within a side: the cheapest separation is 3 + 4 = 7 across
  // the middle.
  two.AddEdge(1, 2, 50);
  two.AddEdge(5, 6, 50);
  two.AddEdge(2, 6, 4);
  two.AddEdge(1, 5, 3);
  EXPECT_EQ(two.MinCut(nullptr), 7);
  EXPECT_EQ(two.cutEdges, (Pairs{{1, 5}, {2, 6}}));  // the order the search meets them
}

TEST(FlowGraph, MissingEndsAndAnUnboundedPathGiveZero) {
  FlowGraph noSink;
  noSink.AddEdge(FlowGraph::kSource, 1, 5);
  EXPECT_EQ(noSink.MinCut(nullptr), 0);
  FlowGraph noSource;
  noSource.AddEdge(FlowGraph::kSink, 1, 5);
  EXPECT_EQ(noSource.MinCut(nullptr), 0);
  // The capture has to exist before MinCut runs, or the message would not be counted.
  testing::LogCapture log;
  FlowGraph unbounded;
  unbounded.AddEdge(FlowGraph::kSource, 4, FlowGraph::kUnbounded);
  unbounded.AddEdge(FlowGraph::kSink, 4, FlowGraph::kUnbounded);
  EXPECT_EQ(unbounded.MinCut(nullptr), 0);
  EXPECT_EQ(log.Count("[BUG]"), 1);
}

TEST(FlowGraph, RandomGraphsAgreeWithBoostGraph) {
  using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
  using Graph = boost::adjacency_list<
      boost::vecS, boost::vecS, boost::directedS, boost::no_property,
      boost::property<boost::edge_capacity_t, long,
                      boost::property<boost::edge_residual_capacity_t, long,
                                      boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
  std::mt19937 random(3);
  for (int trial = 0; trial < 40; ++trial) {
    // Sizes run from 4 to 12 nodes.
    const int n = 4 + trial % 9;
    FlowGraph ours;
    Graph g(n + 2);  // vertex n: source, n + 1: sink
    auto capacity = boost::get(boost::edge_capacity, g);
    auto reverse = boost::get(boost::edge_reverse, g);
    std::map<std::pair<int, int>, long> undirected;
    auto node = [&](int v) { return v == n ? FlowGraph::kSource : v == n + 1 ? FlowGraph::kSink : v; };
    for (int k = 0; k < 2 * n; ++k) {
      const int a = static_cast<int>(random() % n), b = static_cast<int>(random() % n);
      // The ordered pair is the key, so drawing a pair again replaces its capacity instead of
      // adding a parallel link.
      if (a != b) undirected[{std::min(a, b), std::max(a, b)}] = 1 + static_cast<long>(random() % 99);
    }
    // Both terminals are tied to a node in every trial, so a result of 0 means that no route
    // exists, not that an end is missing.
    undirected[{0, n}] = FlowGraph::kUnbounded;
    undirected[{n - 1, n + 1}] = FlowGraph::kUnbounded;
    if (n > 5) undirected[{1, n}] = FlowGraph::kUnbounded;
    for (const auto& [ab, c] : undirected) {
      ours.AddEdge(node(ab.first), node(ab.second), static_cast<std::int32_t>(c));
      // Boost's algorithm works on directed edges and needs the reverse of each. An undirected
      // link becomes two edges of equal capacity that name each other.
      auto e1 = boost::add_edge(ab.first, ab.second, g).first;
      auto e2 = boost::add_edge(ab.second, ab.first, g).first;
      capacity[e1] = capacity[e2] = c;
      reverse[e1] = e2;
      reverse[e2] = e1;
    }
    const long expected = boost::push_relabel_max_flow(g, n, n + 1);
    // Such a flow has no finite cut, and MinCut answers 0 for it, so the two results could not be
    // compared.
    if (expected >= FlowGraph::kUnbounded) continue;
    EXPECT_EQ(ours.MinCut(nullptr), expected) << "trial " << trial;
    long cutCapacity = 0;
    // By the max-flow min-cut theorem the cut links add up to the flow. cutEdges is filled by the
    // MinCut call above.
    for (const auto& [x, y] : ours.cutEdges) cutCapacity += ours.nodes[x][y].capacity;
    EXPECT_EQ(cutCapacity, expected) << "trial " << trial;
  }
}

TEST(ConsistencyGraph, ComponentsAgreeWithBoostGraph) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 5 + trial;
    ConsistencyGraph::Graph ours;
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> g(n);
    // Touching the key creates the node, so one without links still counts as a component, as it
    // does in Boost.
    for (int v = 0; v < n; ++v) ours[3 * v];  // sparse indices: 0, 3, 6, ...
    // Too few links to join everything: 5 nodes get 3 links, which leaves at least 2 components.
    for (int k = 0; k < n * 2 / 3; ++k) {
      const int a = static_cast<int>(random() % n), b = static_cast<int>(random() % n);
      ours[3 * a].emplace_back(3 * b, 50);
      ours[3 * b].emplace_back(3 * a, 50);
      boost::add_edge(a, b, g);
    }
    std::vector<int> label(n);
    const int count = boost::connected_components(g, label.data());
    const ConsistencyGraph::ComponentList components = ConsistencyGraph::Components(ours);
    ASSERT_EQ(static_cast<int>(components.size()), count);
    std::int32_t previous = -1;
    for (const auto& c : components) {
      EXPECT_GT(*c.begin(), previous);  // ordered by the smallest member
      previous = *c.begin();
      // Dividing by 3 turns the sparse index back into Boost's vertex number.
      for (std::int32_t v : c) EXPECT_EQ(label[v / 3], label[*c.begin() / 3]);
    }
  }
}

TEST(ConsistencyGraph, SubsetsAndIsolatedNodes) {
  ConsistencyGraph::Graph g;
  g[1] = {{4, 10}};
  g[4] = {{1, 10}, {7, 5}};
  g[7] = {{4, 5}};
  g[9] = {};
  const auto all = ConsistencyGraph::Components(g);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], (std::set<std::int32_t>{9}));
  // Without 4 the subgraph falls apart; members that are no node are in no component.
  const auto sub = ConsistencyGraph::SubsetComponents(g, {1, 7, 100});
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0], (std::set<std::int32_t>{1}));
  EXPECT_EQ(sub[1], (std::set<std::int32_t>{7}));
  EXPECT_TRUE(ConsistencyGraph::SubsetComponents(g, {50, 60}).empty());
}

}  // namespace
}  // namespace quarra
