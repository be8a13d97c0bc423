// Decode + PostProcess of one synthetic frame, and the heap allocations a frame
// makes once the decoder is warm (expected: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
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
  // FNV-1a over the points' fields: a change of the decoder that is meant to keep its
  // results must keep this figure.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* data, std::size_t bytes) {
    for (std::size_t b = 0; b < bytes; ++b) hash = (hash ^ static_cast<const unsigned char*>(data)[b]) * 1099511628211ull;
  };
  const auto& image = decoder.GetDepthImage();
  for (std::size_t i = 0; i < image.GetElementCount(); ++i) {
    const DepthPoint& p = image.GetData()[i];
    if (!(p.weight > 0.0f)) continue;
    ++points;
    const float fields[] = {p.x, p.y, p.z, p.nx, p.ny, p.nz, p.weight};
    const std::uint64_t cell = i;
    mix(&cell, sizeof cell);
    mix(fields, sizeof fields);
    const unsigned char rest[] = {p.r, p.g, p.b, static_cast<unsigned char>(p.label)};
    mix(rest, sizeof rest);
  }
  state.counters["points"] = points;
  // Low 40 bits, so the counter prints exactly.
  state.counters["checksum"] = static_cast<double>(hash & ((1ull << 40) - 1));
}

BENCHMARK_CAPTURE(BM_DecodeFrame, plane, Surface{Plane{}})->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, sphere, Surface{Sphere{{0, 0, -12}, 14}})->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
