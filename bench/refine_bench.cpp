// One refine of a catalog scanned from the synthetic crown row (one pass, 100 frames):
// the whole per-catalog refine at the base resolution 0.1 (type 0) and at 0.07
// (type 3), and once more at 0.1 with the CPU reconstruction, with the result's vertex count, the process's peak resident memory and the
// mean wall time of each stage. The stages are read off the catalog's progress
// checkpoints, which a watcher thread polls every 100 us (the texture step and the
// hole cut share one span: their checkpoints carry the same value). The refined result
// is dropped before each iteration so that nothing is reused.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/refine/RefineProgress.h"
#include "tools/scan_harness/ScanHarness.h"

namespace {

namespace fs = std::filesystem;

// The engine is the library's current one; main releases it once the benchmarks ran,
// while every static it uses still lives.
std::shared_ptr<quarra::QuarraAlgorithm> ScannedEngine() {
  static const bool started = [] {
    const fs::path root = fs::temp_directory_path() / "refine_bench";
    fs::remove_all(root);
    quarra::testing::WriteCalibration(root);
    if (KXInitialize(root.c_str(), KX_LIBRARY_VERSION, true) != 1) return false;
    std::shared_ptr<quarra::QuarraAlgorithm> e = quarra::CurrentEngine();
    quarra::GroupedViews* catalog = e->Catalogs().CreateCatalog(0);
    const std::vector<quarra::Matrix4x4> path = quarra::scanharness::ScanPath();
    for (int k = 0; k < 100; ++k) {
      quarra::scanharness::SyntheticFrame f =
          quarra::scanharness::RenderFrame(quarra::scanharness::ScanSurface(), path[static_cast<std::size_t>(k)]);
      quarra::Matrix4x4 pose;
      catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr);
    }
    return true;
  }();
  return started ? quarra::CurrentEngine() : nullptr;
}

// The percentages a refine without regions reports as its stages end, and the names
// of the stages they end.
constexpr std::array<int, 7> kCheckpoints{6, 50, 60, 70, 80, 95, 100};
constexpr std::array<const char*, 7> kStages{"prepare_ms",  "reconstruct_ms", "optimise_ms", "clean_ms",
                                             "finalize_ms", "detail_ms",      "write_ms"};

// Polls the run's progress (the one catalog's, when it is alone in the table) from
// construction on and keeps the first moment it reached each checkpoint.
class StageWatch {
 public:
  StageWatch() : start_(Clock::now()), thread_([this] { Watch(); }) {}
  ~StageWatch() { Stop(); }
  // Milliseconds from the previous checkpoint (the start for the first) to checkpoint k;
  // a checkpoint passed between two polls takes the time of the poll that saw it.
  double StageMs(std::size_t k) const {
    const Clock::time_point from = k == 0 ? start_ : reached_[k - 1];
    return std::chrono::duration<double, std::milli>(reached_[k] - from).count();
  }
  void Finish() {
    Stop();
    // A checkpoint never seen (the refine failed) ends where the watch stopped.
    const Clock::time_point end = Clock::now();
    for (std::size_t k = next_; k < reached_.size(); ++k) reached_[k] = end;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Watch() {
    while (!done_ && next_ < kCheckpoints.size()) {
      const int value = quarra::RefineTargetProgress();
      const Clock::time_point now = Clock::now();
      while (next_ < kCheckpoints.size() && value >= kCheckpoints[next_]) reached_[next_++] = now;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  Clock::time_point start_;
  std::array<Clock::time_point, 7> reached_{};
  std::size_t next_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void BM_RefineCatalog(benchmark::State& state) {
  std::shared_ptr<quarra::QuarraAlgorithm> engine = ScannedEngine();
  if (!engine) {
    state.SkipWithError("the engine did not start");
    return;
  }
  quarra::RefineParameters parameters = quarra::RefineParametersForType(static_cast<int>(state.range(0)));
  parameters.isGPUPoisson = state.range(1) == 1;
  quarra::GroupedViews* catalog = engine->Catalogs().Find(0);
  std::int32_t vertices = 0;
  std::array<double, 7> stageMs{};
  for (auto _ : state) {
    state.PauseTiming();
    catalog->GetRefinementPack()->Release();
    engine->InitRefine();
    quarra::ReportRefineProgress(0, 0);
    state.ResumeTiming();
    StageWatch watch;
    quarra::Mesh mesh;
    if (engine->Refine(0, parameters, mesh) != 1) state.SkipWithError("the refine failed");
    watch.Finish();
    vertices = mesh.GetVertexCount();
    for (std::size_t k = 0; k < stageMs.size(); ++k) stageMs[k] += watch.StageMs(k);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["resolution"] = parameters.resolution;
  state.counters["gpu"] = parameters.isGPUPoisson ? 1 : 0;
  state.counters["vertices"] = vertices;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  for (std::size_t k = 0; k < kStages.size(); ++k)
    state.counters[kStages[k]] = stageMs[k] / static_cast<double>(state.iterations());
}
// Refine type, then 1 for the GPU reconstruction (on whatever OpenCL device the
// machine offers, falling back to the CPU one when it fails) or 0 for the CPU one.
BENCHMARK(BM_RefineCatalog)
    ->Args({0, 1})
    ->Args({3, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  KXRelease();
  return 0;
}
