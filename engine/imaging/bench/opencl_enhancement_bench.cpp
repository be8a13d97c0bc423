// Stripe enhancement of one frame (ten 544 x 240 images) on the OpenCL back-end and
// on the CPU back-end, global and adaptive, and the ratio of the two. The OpenCL
// device here is the CPU runtime admitted by ODONTEX_OPENCL_ADMIT_CPU: it runs on
// the same cores as the CPU back-end, so the ratio says how the two codings compare
// on one processor and nothing about the speed of a GPU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"
#include "engine/imaging/gpu/PlatformSelector.h"

namespace {

using namespace quarra;

constexpr int kWidth = 544, kHeight = 240, kImages = 10;
const std::vector<float> kSigmas = {2.0f, 4.0f};

// Stripes every 13 columns on a dim background, a fresh copy per run.
struct Frame {
  std::deque<TImage<float, 2>> images;
  std::vector<TImage<float, 2>*> pointers;
  std::vector<EnhanceParam> params{kImages, EnhanceParam{0.4f, 30, 8}};
  Frame() {
    for (int i = 0; i < kImages; ++i) {
      TImage<float, 2>& image = images.emplace_back();
      image.Allocate({kWidth, kHeight}, {1.0f, 1.0f});
      pointers.push_back(&image);
    }
    Refill();
  }
  void Refill() {
    for (int i = 0; i < kImages; ++i)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          images[i].GetData()[y * kWidth + x] = (x + i) % 13 < 3 ? 200.0f : 20.0f + (y % 7);
  }
};

double SecondsPerFrame(ImageProcessor& processor, bool adaptive, int frames) {
  Frame frame;
  processor.Run(frame.pointers, frame.params, adaptive);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    frame.Refill();
    processor.Run(frame.pointers, frame.params, adaptive);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

std::unique_ptr<ImageProcessor> OpenCL() {
  setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
  auto processor = std::make_unique<ImageProcessing_OpenCL>(kSigmas);
  if (!processor->Init({kWidth, kHeight}, 2)) return nullptr;
  return processor;
}

void BM_Enhance(benchmark::State& state, bool openCL, bool adaptive) {
  std::unique_ptr<ImageProcessor> processor;
  if (openCL) {
    processor = OpenCL();
  } else {
    processor = std::make_unique<ImageProcessing_CPU>(kSigmas);
  }
  if (!processor) {
    state.SkipWithError("no OpenCL device for image processing");
    return;
  }
  Frame frame;
  for (auto _ : state) {
    state.PauseTiming();
    frame.Refill();
    state.ResumeTiming();
    if (!processor->Run(frame.pointers, frame.params, adaptive)) state.SkipWithError("run failed");
  }
}

// OpenCL seconds per frame over CPU seconds per frame, as a counter.
void BM_OpenClOverCpu(benchmark::State& state, bool adaptive) {
  auto gpu = OpenCL();
  if (!gpu) {
    state.SkipWithError("no OpenCL device for image processing");
    return;
  }
  ImageProcessing_CPU cpu(kSigmas);
  double ratio = 0.0;
  for (auto _ : state) ratio = SecondsPerFrame(*gpu, adaptive, 3) / SecondsPerFrame(cpu, adaptive, 3);
  state.counters["opencl_over_cpu"] = ratio;
}

BENCHMARK_CAPTURE(BM_Enhance, cpu_global, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Enhance, opencl_global, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Enhance, cpu_adaptive, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Enhance, opencl_adaptive, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenClOverCpu, global, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenClOverCpu, adaptive, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
