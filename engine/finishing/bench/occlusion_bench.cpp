// The pressure map of two jaw-sized meshes (about 500,000 vertices each), computed
// cold and answered from the cache, beside VTK's own signed-distance filter on the
// same meshes; the undercut of a mesh with 100,000 candidates.
#include <benchmark/benchmark.h>
#include <vtkDistancePolyDataFilter.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>

#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/finishing/occlusion/PressureMap.h"
#include "engine/finishing/occlusion/Undercut.h"
#include "engine/finishing/tests/support/MeshRecords.h"

namespace {

using quarra::testing::Grid;
using quarra::testing::MeshRecord;

// A wavy band facing up (lower jaw) and one facing down just above it (upper jaw).
struct JawPair {
  MeshRecord lower, upper;
  explicit JawPair(int side) {
    lower = Grid(side, side, 40.0f / side, -20.0f, -20.0f, 0.0f);
    upper = Grid(side, side, 40.0f / side, -20.0f, -20.0f, 0.0f, true);
    for (std::size_t i = 0; i < lower.vertices.size(); i += 3) {
      const float x = lower.vertices[i], y = lower.vertices[i + 1];
      lower.vertices[i + 2] = 0.8f * std::sin(0.7f * x) * std::cos(0.5f * y);
      upper.vertices[i + 2] = lower.vertices[i + 2] + 0.3f + 0.4f * std::sin(0.3f * x + 0.2f * y);
    }
    lower.Bind();
    upper.Bind();
  }
};

const JawPair& Jaws() {
  static const JawPair jaws(707);
  return jaws;
}

void BM_PressureMapCold(benchmark::State& state) {
  const JawPair& jaws = Jaws();
  for (auto _ : state) {
    quarra::PressureMap::ClearCache();
    quarra::PressureMap map;
    KXPointValue a{}, b{};
    benchmark::DoNotOptimize(map.Compute(jaws.lower.get(), jaws.upper.get(), &a, &b));
    quarra::ReleaseHandedOutPointValues(a);
    quarra::ReleaseHandedOutPointValues(b);
  }
}
BENCHMARK(BM_PressureMapCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PressureMapCacheHit(benchmark::State& state) {
  const JawPair& jaws = Jaws();
  quarra::PressureMap map;
  KXPointValue a{}, b{};
  map.Compute(jaws.lower.get(), jaws.upper.get(), &a, &b);
  for (auto _ : state) benchmark::DoNotOptimize(map.Compute(jaws.lower.get(), jaws.upper.get(), &a, &b));
  quarra::ReleaseHandedOutPointValues(a);
  quarra::ReleaseHandedOutPointValues(b);
}
BENCHMARK(BM_PressureMapCacheHit)->Unit(benchmark::kMillisecond);

// The peer of the distance step: signed distances of every vertex, one thread.
void BM_VtkDistanceFilter(benchmark::State& state) {
  const JawPair& jaws = Jaws();
  auto lower = quarra::PressureMap::ToPolyData(jaws.lower.record);
  auto upper = quarra::PressureMap::ToPolyData(jaws.upper.record);
  for (auto _ : state) {
    auto filter = vtkSmartPointer<vtkDistancePolyDataFilter>::New();
    filter->SetInputData(0, lower);
    filter->SetInputData(1, upper);
    filter->ComputeSecondDistanceOff();
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput());
  }
}
BENCHMARK(BM_VtkDistanceFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Undercut100kCandidates(benchmark::State& state) {
  const JawPair& jaws = Jaws();
  const quarra::Matrix4x4 t;
  const double d[3] = {0, 0, 1};
  for (auto _ : state) {
    quarra::Undercut u;
    u.Reset();
    // 100,000 of the 500,000 vertices lie within the circle.
    u.SetCircle(0.0f, 0.0f, 10.09f);
    u.Compute(jaws.lower.get(), t, d);
    state.counters["candidates"] = static_cast<double>(u.Candidates().size());
  }
}
BENCHMARK(BM_Undercut100kCandidates)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
