// KXScan per frame-driver frame in a pipelined arch scan run (the frame's range imaging
// and features on the calling thread while the point-cloud worker registers and fuses
// the previous one), and range imaging alone on the same frames. Goal: a whole frame
// within 20 ms median on 8 cores. Live-mesh integration is measured on its own by
// registration's live_merging_mesh_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/config/SystemParameters.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Odontex.h"
#include "tools/frame_driver/FrameDriver.h"

namespace {

using namespace quarra;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 60;

// An engine on a temporary root, and the first kFrames frames of the path.
struct Setup {
  std::filesystem::path root;
  std::vector<framegen::Frame> frames;
  Setup() {
    root = std::filesystem::temp_directory_path() / "kxscan_bench";
    std::filesystem::create_directories(root / "Calib");
    std::ofstream(root / "Calib" / "calibration.txt") << "Optical_Engine_SN: TEST\nSystem_Parameter_Version: TBD\n";
    KXInitialize(root.string().c_str(), "1.5", true);
    KXSetAIMode(2);
    const std::vector<Matrix4x4> path = scanharness::ScanPath();
    frames.resize(kFrames);
    for (int k = 0; k < kFrames; ++k)
      framedriver::RenderDriverFrame(path[static_cast<std::size_t>(k)], SystemParameters::Instance().Calibration(),
                                     framegen::FrameOptions{}, frames[static_cast<std::size_t>(k)]);
  }
};
Setup& Shared() {
  static Setup setup;
  return setup;
}

void Percentiles(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_KXScanPipelined(benchmark::State& state) {
  Setup& setup = Shared();
  std::vector<double> ms;
  for (auto _ : state) {
    KXStartScan(0);
    for (const framegen::Frame& frame : setup.frames) {
      std::array<KXImage, KX_FRAME_IMAGE_COUNT> images{};
      for (int i = 0; i < KX_FRAME_IMAGE_COUNT; ++i)
        images[i] = {static_cast<int>(frame.entries[i].size()), frame.entries[i].data()};
      const KXFrameInfo info{0, 0, KX_FRAME_IMAGE_COUNT};
      float pose[16];
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(KXScan(images.data(), &info, pose));
      ms.push_back(Ms(t0));
    }
    state.PauseTiming();
    KXStopScan(0);
    state.ResumeTiming();
  }
  Percentiles(state, ms);
}
BENCHMARK(BM_KXScanPipelined)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RangeImagingOfDriverFrames(benchmark::State& state) {
  Setup& setup = Shared();
  std::shared_ptr<QuarraAlgorithm> engine = CurrentEngine();
  std::vector<double> ms;
  for (auto _ : state) {
    for (const framegen::Frame& frame : setup.frames) {
      FrameBuffers buffers;
      for (const auto& entry : frame.entries) buffers.push_back({entry.data(), entry.size()});
      PtCloud view(engine->Catalogs().PointCloudRecord().Copy());
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(engine->RangeImage().Run(buffers, view));
      ms.push_back(Ms(t0));
    }
  }
  Percentiles(state, ms);
}
BENCHMARK(BM_RangeImagingOfDriverFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
