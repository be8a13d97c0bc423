// The annealed pose averaging of a catalog's views on graphs of 50, 100 and 300 views
// (about six registrations each), with a team of threads and serial: a synchronous
// run beyond 200 ms moves a catalog's optimisation to the worker thread. And the minimum
// cut of the ambiguity resolution against Boost.Graph's push-relabel maximum flow.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>
#include <cmath>
#include <random>

#include "engine/registration/graph/AllViewsOptimize.h"
#include "engine/registration/graph/FlowGraph.h"

namespace {

using quarra::Matrix4x4;

// Views on a circle of radius 20, each registered with its next three neighbours. Start poses and
// registrations are the true ones with noise added. The fixed seed gives the same catalog for the
// same n, so iterations are comparable.
struct Catalog {
  quarra::GroupedViewsParameters parameters;
  quarra::ViewMatchGraph graph;
  quarra::ViewPoseMap poses;
  quarra::ViewTable views;
  explicit Catalog(int n) {
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<Matrix4x4> truth(n);
    for (int v = 0; v < n; ++v) {
      // The angle in radians for the position; Rotate takes the same angle in degrees. With 50
      // views, view 1 sits at 7.2 degrees.
      const float a = 6.2831853f * v / n;
      truth[v].Translate(20.0f * std::cos(a), 20.0f * std::sin(a), 0.0f);
      truth[v].Rotate(360.0f * v / n, 0.0f, 0.0f, 1.0f);
      Matrix4x4 start = truth[v];
      // The noise has a deviation of 0.05, so the start is off by about 0.5 here, ten times the
      // error put on a registration.
      start[3] += noise(random) * 10.0f;
      poses[v] = start;
      views[v] = quarra::ViewEntry{v == 0, 5, start};
    }
    // Three edges from each view and three into it make six per view, 150 in all for 50 views. The
    // modulo closes the ring: view 49 with d = 1 meets view 0.
    for (int v = 0; v < n; ++v)
      for (int d : {1, 2, 3}) {
        const int w = (v + d) % n;
        Matrix4x4 inverse = truth[w];
        inverse.Invert();
        inverse.Multiply(truth[v]);
        inverse[3] += noise(random);
        graph.SetEdge(v, w, quarra::ViewRegistration{inverse, 0.01f, 1000});
      }
  }
};

void BM_AllViewsOptimize(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool serial = state.range(1) != 0;
  const int threads = omp_get_max_threads();
  if (!serial) omp_set_num_threads(8);
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew with the clock stopped, because Optimize works on the poses of the catalog and
    // must find the noisy start again.
    Catalog c(n);
    quarra::AllViewsOptimize optimize(&c.parameters);
    optimize.minThreshold = 0.3f;
    state.ResumeTiming();
    optimize.Optimize(c.poses, c.views, c.graph, serial);
  }
  // The thread count is global to the process, so the old value is put back for the benchmarks
  // that follow.
  omp_set_num_threads(threads);
  state.SetLabel(serial ? "serial" : "8 threads");
}
BENCHMARK(BM_AllViewsOptimize)
    ->ArgsProduct({{50, 100, 300}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

struct Cut {
  quarra::FlowGraph ours;
  using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
  using Graph = boost::adjacency_list<
      boost::vecS, boost::vecS, boost::directedS, boost::no_property,
      boost::property<boost::edge_capacity_t, long,
                      boost::property<boost::edge_residual_capacity_t, long,
                                      boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
  // The member does not hide the namespace of the same name: before "::" the compiler considers
  // only namespaces, types and templates.
  Graph boost;
  int n;
  explicit Cut(int views) : boost(views + 2), n(views) {
    std::mt19937 random(2);
    auto capacity = get(boost::edge_capacity, boost);
    auto reverse = get(boost::edge_reverse, boost);
    auto add = [&](int a, int b, long c) {
      // Boost numbers the two terminals n and n + 1, FlowGraph takes them as -1 and -2. With 300
      // views, vertex 300 becomes -1 and 301 becomes -2.
      ours.AddEdge(a == n ? -1 : a == n + 1 ? -2 : a, b == n ? -1 : b == n + 1 ? -2 : b, static_cast<int>(c));
      auto e1 = add_edge(a, b, boost).first, e2 = add_edge(b, a, boost).first;
      capacity[e1] = capacity[e2] = c;
      // Push-relabel needs the opposite edge of every edge. Both directions carry the same
      // capacity, so the pair acts as one undirected edge.
      reverse[e1] = e2;
      reverse[e2] = e1;
    };
    for (int v = 0; v < views; ++v)
      for (int d : {1, 2, 3}) add(v, (v + d) % views, 1 + static_cast<long>(random() % 99));
    // Ties views 0 to 4 to one terminal and, with 300 views, 150 to 154 to the other. These ties
    // are unbounded, so the cut falls on the ring edges with capacities from 1 to 99.
    for (int v = 0; v < 5; ++v) {
      add(n, v, quarra::FlowGraph::kUnbounded);
      add(n + 1, views / 2 + v, quarra::FlowGraph::kUnbounded);
    }
  }
};

void BM_MinCut(benchmark::State& state) {
  Cut cut(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cut.ours.MinCut(nullptr));
}
BENCHMARK(BM_MinCut)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BoostPushRelabel(benchmark::State& state) {
  Cut cut(static_cast<int>(state.range(0)));
  // Sets the residual capacities from the capacities at its start, so repeated runs on one graph
  // do the same work. The flow it returns equals the value of the minimum cut.
  for (auto _ : state) benchmark::DoNotOptimize(boost::push_relabel_max_flow(cut.boost, cut.n, cut.n + 1));
}
BENCHMARK(BM_BoostPushRelabel)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
