// Decode + PostProcess of one synthetic frame, and the heap allocations a frame
// makes once the decoder is warm (expected: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tools/framegen/DecodeHarness.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quarra;
using namespace quarra::framegen;

void BM_DecodeFrame(benchmark::State& state, Surface surface) {
  const int step = static_cast<int>(state.range(0));
  DecodeHarness harness(step);
  Frame frame;
  if (!RenderFrame(surface, harness.System().Calibration(), FrameOptions{}, frame) || !harness.Run(frame)) {
    state.SkipWithError("the frame could not be prepared");
    return;
  }
  DecoderInputs& inputs = harness.Inputs();
  const std::vector<TImage<float, 2>*> images = inputs.Images();
  const std::function<bool()> noMask = [] { return false; };
  RangeImageDecoder& decoder = harness.Decoder();
  decoder.Decode(images, inputs.mask, &inputs.color, false, noMask);  // warm-up
  decoder.PostProcess();
  long frames = 0;
  double peakMs = 0.0;
  const long before = allocations.load();
  for (auto _ : state) {
    decoder.Decode(images, inputs.mask, &inputs.color, false, noMask);
    peakMs += decoder.PeakMilliseconds();
    decoder.PostProcess();
    ++frames;
  }
  const long made = allocations.load() - before;
  state.counters["allocations/frame"] = frames ? static_cast<double>(made) / frames : 0.0;
  // The share of the frame spent finding the stripe peaks.
  state.counters["peaks ms"] = frames ? peakMs / frames : 0.0;
  int points = 0;
  const auto& image = decoder.GetDepthImage();
  for (std::size_t i = 0; i < image.GetElementCount(); ++i) points += image.GetData()[i].weight > 0.0f;
  state.counters["points"] = points;
}

BENCHMARK_CAPTURE(BM_DecodeFrame, plane, Surface{Plane{}})->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, sphere, Surface{Sphere{{0, 0, -12}, 14}})->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
