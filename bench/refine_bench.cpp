// One refine of a catalog scanned from the synthetic crown row (one pass, 100 frames):
// the whole per-catalog refine at the base resolution 0.1 (type 0) and at 0.07
// (type 3), with the result's vertex count and the process's peak resident memory.
// The refined result is dropped before each iteration so that nothing is reused.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/tests/support/TempFolder.h"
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

void BM_RefineCatalog(benchmark::State& state) {
  std::shared_ptr<quarra::QuarraAlgorithm> engine = ScannedEngine();
  if (!engine) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const quarra::RefineParameters parameters = quarra::RefineParametersForType(static_cast<int>(state.range(0)));
  quarra::GroupedViews* catalog = engine->Catalogs().Find(0);
  std::int32_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    catalog->GetRefinementPack()->Release();
    engine->InitRefine();
    state.ResumeTiming();
    quarra::Mesh mesh;
    if (engine->Refine(0, parameters, mesh) != 1) state.SkipWithError("the refine failed");
    vertices = mesh.GetVertexCount();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["resolution"] = parameters.resolution;
  state.counters["vertices"] = vertices;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RefineCatalog)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  KXRelease();
  return 0;
}
