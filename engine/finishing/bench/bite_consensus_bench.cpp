// The jaw-intersection consensus of two 300,000-point jaws with three bites, from a
// relation a little off the truth: the whole correction (bite matches, grid, up to five
// outer passes) and, apart, the lower jaw's grid alone.
#include <benchmark/benchmark.h>

#include "engine/finishing/bite/BiteConsensus.h"
#include "engine/finishing/tests/support/BiteScene.h"

namespace {

const quarra::Matrix4x4& Start() {
  static const quarra::Matrix4x4 start = quarra::Product(
      quarra::testing::Motion(0.5f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.04f}), quarra::testing::BiteScene({}, 2).truth);
  return start;
}

void BM_ConsensusMinimizingContact(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    quarra::testing::BiteScene scene(Start(), 548);  // 548² ≈ 300,000 points a jaw
    quarra::JawGrid grid;
    quarra::Matrix4x4 d = Start();
    state.ResumeTiming();
    quarra::ComputeConsensusMinimizingContact(scene.upper, scene.lower, scene.pairs, 3, grid,
                                              quarra::BiteGridParameters{}, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ConsensusMinimizingContact)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildJawGrid(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    quarra::testing::BiteScene scene(Start(), 548);
    quarra::JawGrid grid;
    state.ResumeTiming();
    quarra::BuildJawGrid(scene.lower.cloud, &grid, quarra::BiteGridParameters{});
    benchmark::DoNotOptimize(grid.IsReady());
  }
}
BENCHMARK(BM_BuildJawGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
