// The arch fit of the direction adjustment (8 starts of at most 20 BFGS iterations over
// 16384 residuals with central differences) and a whole computation on a catalog of
// 200,000 points.
#include <benchmark/benchmark.h>

#include "engine/finishing/direction/MeshDirectionAdjust.h"
#include "engine/finishing/tests/support/SyntheticArch.h"

namespace {

void BM_FitArchShape(benchmark::State& state) {
  const quarra::testing::Arch arch = quarra::testing::MakeArch(false, 0.0f, 37.0f, 200000);
  quarra::MeshDirectionAdjust m;
  m.Initialize(1, arch.rays, arch.points);
  quarra::Matrix4x4 aligned;
  m.AlignToViewDirection(aligned);
  m.CenterInPlane(aligned);
  for (auto _ : state) {
    quarra::Matrix4x4 t = aligned;
    float score = 0.0f;
    benchmark::DoNotOptimize(m.FitArchShape(t, score));
  }
}
BENCHMARK(BM_FitArchShape)->Unit(benchmark::kMillisecond);

void BM_ComputeDirection200k(benchmark::State& state) {
  const quarra::testing::Arch arch = quarra::testing::MakeArch(true, 25.0f, 37.0f, 200000);
  for (auto _ : state) {
    quarra::MeshDirectionAdjust m;
    quarra::Matrix4x4 t;
    float score = 0.0f;
    benchmark::DoNotOptimize(m.Compute(0, arch.rays, arch.points, t, score));
  }
}
BENCHMARK(BM_ComputeDirection200k)->Unit(benchmark::kMillisecond);

}  // namespace
