// RangeImaging::Run per generator frame of a plane at 1 and 8 threads and at all
// cores, quiet and with one busy process beside it, with classification and
// segmentation on the inference worker (AI mode 0). Counters: the mean per frame
// of each stage in milliseconds (the engine's own stage times), the inference wait
// apart, and the heap allocations a warm frame makes (global operator new, counted
// in this program only: on every thread, and on the scan thread alone). The built-in
// networks are untrained stand-ins far smaller than real ones: the share of
// inference in these times says nothing about a real network.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/BusyProcess.h"
#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/RangeImaging.h"
#include "tools/framegen/FrameGenerator.h"

namespace {

std::atomic<long> allocations{0};
thread_local long threadAllocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++threadAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quarra;

RangeImaging* Imaging() {
  static RangeImaging* imaging = [] {
    auto* r = new RangeImaging;
    if (!r->Initiate(SystemParameters::Instance(), "")) return static_cast<RangeImaging*>(nullptr);
    return r;
  }();
  return imaging;
}

void RunFrames(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  RangeImaging* imaging = Imaging();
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
  // One view refilled each frame, its blocks kept (Recycle), as a host that reuses its
  // view does; a fresh cloud per frame would add its own pool blocks to the count.
  PtCloud view(PointCloudParameters{});
  // Warm: the first frames size the module's images and pools.
  for (int i = 0; i < 3; ++i) {
    view.Recycle();
    imaging->Run(buffers, view);
  }
  RangeImaging::StageTimes sum;
  std::int64_t points = 0;
  long made = 0, madeHere = 0;
  for (auto _ : state) {
    state.PauseTiming();
    view.Recycle();
    state.ResumeTiming();
    const long before = allocations.load(), beforeHere = threadAllocations;
    benchmark::DoNotOptimize(imaging->Run(buffers, view));
    made += allocations.load() - before;
    madeHere += threadAllocations - beforeHere;
    points += view.GetPointCount();
    const RangeImaging::StageTimes& t = imaging->LastStageTimes();
    sum.conversion += t.conversion;
    sum.colorCorrection += t.colorCorrection;
    sum.preparation += t.preparation;
    sum.enhancement += t.enhancement;
    sum.peaks += t.peaks;
    sum.decode += t.decode;
    sum.assembly += t.assembly;
    sum.registration += t.registration;
    sum.inferenceWait += t.inferenceWait;
  }
  auto average = [&](const char* name, double total) {
    state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  };
  state.counters["threads"] = threads;
  average("points/frame", static_cast<double>(points));
  average("allocations/frame", static_cast<double>(made));
  average("scan_thread_allocations/frame", static_cast<double>(madeHere));
  average("ms_conversion", sum.conversion);
  average("ms_color", sum.colorCorrection);
  average("ms_preparation", sum.preparation);
  average("ms_enhancement", sum.enhancement);
  average("ms_peaks", sum.peaks);
  average("ms_decode", sum.decode);
  average("ms_assembly", sum.assembly);
  average("ms_registration", sum.registration);
  average("ms_inference_wait", sum.inferenceWait);
}

void RunFrame(benchmark::State& state) { RunFrames(state); }

// The same with one other process busy on one core: it should stay near the quiet time.
void RunFrameBusy(benchmark::State& state) {
  quarra::bench::BusyProcess busy;
  RunFrames(state);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(8)->Arg(0);  // 0: all cores
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(RunFrame)->Apply(ThreadArgs);
BENCHMARK(RunFrameBusy)->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();
