// RangeImaging::Run per generator frame of a plane, at 8 threads and at all cores,
// with classification and segmentation on the inference worker (AI mode 0). The
// built-in networks are untrained stand-ins far smaller than real ones: the share of
// inference in these times says nothing about a real network.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/RangeImaging.h"
#include "tools/framegen/FrameGenerator.h"

namespace {

using namespace quarra;

void RunFrame(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  static RangeImaging* imaging = [] {
    auto* r = new RangeImaging;
    if (!r->Initiate(SystemParameters::Instance(), "")) return static_cast<RangeImaging*>(nullptr);
    return r;
  }();
  if (imaging == nullptr) {
    state.SkipWithError("range imaging cannot be initiated");
    return;
  }
  ParameterManager::Instance().SetAIMode(0);
  imaging->Update();
  framegen::Frame frame;
  if (!framegen::RenderFrame(framegen::Plane{}, SystemParameters::Instance().Calibration(), {}, frame)) {
    state.SkipWithError("frame cannot be rendered");
    return;
  }
  // Saturated red: in vivo for the stand-in classifier and kept by its segmenter even
  // after colour correction, so every point reaches the view.
  for (std::size_t i = framegen::kColorHeaderBytes; i + 2 < frame.entries[7].size(); i += 3) {
    frame.entries[7][i] = 200;
    frame.entries[7][i + 1] = 0;
    frame.entries[7][i + 2] = 0;
  }
  FrameBuffers buffers;
  for (const auto& entry : frame.entries) buffers.push_back({entry.data(), entry.size()});
  std::int64_t points = 0;
  for (auto _ : state) {
    PtCloud view(PointCloudParameters{});
    benchmark::DoNotOptimize(imaging->Run(buffers, view));
    points += view.GetPointCount();
  }
  state.counters["threads"] = threads;
  state.counters["points/frame"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
}
// 0: all cores.
BENCHMARK(RunFrame)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
