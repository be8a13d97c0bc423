// The visibility table of a curved band of 50k to 400k vertices seen by 30 views:
// time per selected view of SetupVisibilityTable without its coverage selection (cloud
// test, projection of the flagged vertices only, depth search, face angles) beside a
// brute-force pass that carries and projects every vertex of the band for every view,
// as a ratio; the coverage selection over all 30 clouds is reported on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/ProjectMeshToView.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"

namespace {

using namespace quarra;

constexpr int kViews = 30;

struct Scene {
  testing::TempRoot root{"bench"};
  std::shared_ptr<CalibrationParameters> camera = testing::LoadCamera(root.path);
  Mesh band;
  std::vector<std::unique_ptr<PtCloud>> clouds;
  TextureViews views;
  std::vector<Matrix4x4> toView;

  explicit Scene(std::int64_t vertices) {
    const int rows = 200;
    const int columns = static_cast<int>(vertices / rows);
    band = testing::CurvedBand(columns, rows);
    const float* v = band.GetVertices();
    for (int k = 0; k < kViews; ++k) {
      Matrix4x4 pose;
      pose.Rotate(-30.0f + 60.0f * k / (kViews - 1), 0.0f, 1.0f, 0.0f);
      Matrix4x4 inverse = pose;
      inverse.Invert();
      toView.push_back(inverse);
      // Each view's cloud: a fifth of the band's columns around its own position.
      const int from = (columns - columns / 5) * k / (kViews - 1);
      std::vector<std::array<float, 3>> points;
      for (int i = 0; i < band.GetVertexCount(); ++i) {
        const int c = i % columns;
        if (c < from || c >= from + columns / 5) continue;
        std::array<float, 3> q;
        inverse.TransformPoint(v[3 * i], v[3 * i + 1], v[3 * i + 2], q.data());
        points.push_back(q);
      }
      clouds.push_back(testing::MakeCloud(points));
      views.groups[k] = TextureViewGroup{1000, clouds.back().get(), pose};
      views.images[k].push_back(TextureViewRecord{k, Matrix4x4(), 1.0f, 544, 480, clouds.back().get()});
      testing::WriteViewImage(root.path, k, 544, 480);
    }
  }
};

void BM_SetupVisibilityTable(benchmark::State& state) {
  Scene scene(state.range(0));
  double tableSeconds = 0.0, bruteSeconds = 0.0, coverageSeconds = 0.0;
  std::size_t selected = 0;
  for (auto _ : state) {
    // The coverage selection alone (it runs again inside the table), then the table.
    MeshTextureProcessInnerCore selection(scene.camera, scene.root.path);
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(selection.SelectViewsByCoverage(scene.views));
    coverageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    MeshTextureProcessInnerCore core(scene.camera, scene.root.path);
    core.CollectImageSizes(scene.views);
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core.SetupVisibilityTable(scene.views, scene.band));
    tableSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - coverageSeconds;
    selected = core.SelectedViews().size();

    // Every vertex carried into every view and projected.
    t0 = std::chrono::steady_clock::now();
    Mesh copy(scene.band);
    float sum = 0.0f;
    for (int k = 0; k < kViews; ++k) {
      TransformVertices(scene.band, copy, scene.toView[k]);
      const float* p = copy.GetVertices();
      for (int i = 0; i < copy.GetVertexCount(); ++i) {
        float u, v, code;
        scene.camera->Project(Point3f{p[3 * i], p[3 * i + 1], p[3 * i + 2]}, u, v, code);
        sum += u + v;
      }
    }
    benchmark::DoNotOptimize(sum);
    bruteSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["vertices"] = static_cast<double>(scene.band.GetVertexCount());
  state.counters["selected_views"] = static_cast<double>(selected);
  state.counters["coverage_ms"] = 1e3 * coverageSeconds;
  // The table projects for the selected views only; per view keeps the two comparable.
  state.counters["table_ms_per_view"] = 1e3 * tableSeconds / static_cast<double>(selected ? selected : 1);
  state.counters["brute_ms_per_view"] = 1e3 * bruteSeconds / kViews;
  state.counters["ratio"] = (tableSeconds / static_cast<double>(selected ? selected : 1)) / (bruteSeconds / kViews);
}
BENCHMARK(BM_SetupVisibilityTable)->Arg(50000)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
