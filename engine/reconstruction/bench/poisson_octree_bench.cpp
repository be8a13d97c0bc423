// Building a five-million-node tree through initChildren with and without the node
// allocator, then sorting it. Reports the node count and the memory the build added;
// run each case in its own process (--benchmark_filter) for a clean memory figure.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/OctNode.h"
#include "engine/reconstruction/poisson/SortedNodeTable.h"

namespace {
using namespace quarra::poisson;

// Depth 7 complete is 2.4 million nodes; splitting 325,000 of its leaves once more
// makes about five million.
void BuildTree(OctNode& root) {
  SplitToDepth(root, 7);
  int split = 0;
  for (OctNode* n = NextNode(&root, nullptr); n; n = NextNode(&root, n)) {
    if (n->Depth() == 7 && !n->children && split < 325000) {
      n->initChildren();
      ++split;
    }
  }
}

void TreeBuild(benchmark::State& state) {
  const bool useAllocator = state.range(0) != 0;
  double addedMiB = 0;
  std::int64_t nodes = 0;
  for (auto _ : state) {
    nodeAllocator.ResetAllocator();
    useNodeAllocator = useAllocator;
    nodeAllocator.SetBlockSize(4096);
    SetNodeCounter(0);
    const double before = CurrentMemoryMegabytes();
    auto root = std::make_unique<OctNode>();
    root->nodeNumber = NextNodeNumber();
    BuildTree(*root);
    addedMiB = CurrentMemoryMegabytes() - before;
    nodes = CountNodes(*root);
    root.reset();
    nodeAllocator.ReleaseThreadBlocks();
    nodeAllocator.ResetAllocator();
  }
  useNodeAllocator = false;
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["added_MiB"] = addedMiB;
}
BENCHMARK(TreeBuild)->Arg(0)->Arg(1)->ArgName("allocator")->Unit(benchmark::kMillisecond)->Iterations(1);

void NodeTable(benchmark::State& state) {
  nodeAllocator.ResetAllocator();
  useNodeAllocator = true;
  nodeAllocator.SetBlockSize(4096);
  SetNodeCounter(0);
  OctNode root;
  root.nodeNumber = NextNodeNumber();
  BuildTree(root);
  SortedNodeTable table;
  for (auto _ : state) {
    BuildNodeTable(table, root);
    benchmark::DoNotOptimize(table.nodes.data());
  }
  state.counters["nodes"] = static_cast<double>(table.NodeCount());
  nodeAllocator.ReleaseThreadBlocks();
  nodeAllocator.ResetAllocator();
}
BENCHMARK(NodeTable)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
