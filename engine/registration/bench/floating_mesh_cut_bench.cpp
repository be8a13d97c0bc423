// Floating-fragment removal at the end of a scan on synthetic catalogs of 50 and 200
// views (harness frames at their true poses) over a welded surface of about 48,000
// vertices with a few detached blobs, with 1 and 8 threads. Nothing is removed: the
// views hold surface points only, so every iteration does the same work.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <map>
#include <memory>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/registration/views/FloatingMeshCut.h"
#include "engine/registration/views/SingleView.h"
#include "tools/scan_harness/ScanHarness.h"

namespace {

using namespace quarra;

struct Catalog {
  ViewMap views;
  Mesh surface;
};

const Catalog& CatalogOf(int viewCount) {
  static std::map<int, std::unique_ptr<Catalog>> made;
  std::unique_ptr<Catalog>& slot = made[viewCount];
  if (slot) return *slot;
  slot = std::make_unique<Catalog>();
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  Matrix4x4 toCatalog = path[0];
  toCatalog.Invert();
  for (int k = 0; k < viewCount; ++k) {
    scanharness::SyntheticFrame f = scanharness::RenderFrame(scanharness::ScanSurface(), path[static_cast<std::size_t>(k)]);
    auto view = std::make_unique<SingleView>(PtCloudParameters{0.05f, 5}, FeatureCloudParameters{}, nullptr);
    Matrix4x4 pose = toCatalog;
    pose.Multiply(path[static_cast<std::size_t>(k)]);
    view->SetPose(pose);
    for (Point* p : f.points->GetPoints()) view->InsertPoint(*p);
    slot->views[k] = std::move(view);
  }
  // The surface in catalog coordinates, and three blobs 3 mm above it.
  testing::MeshBuilder mesh;
  const scanharness::ScanSurface surface;
  const std::int32_t first = mesh.Grid(400, 120, 0.1f, -20.0f, -6.0f);
  for (std::int32_t v = first; v < mesh.VertexCount(); ++v) {
    float* p = &mesh.xyz[3 * static_cast<std::size_t>(v)];
    const float world[3] = {p[0], p[1], surface.Height(p[0], p[1])};
    toCatalog.TransformPoint(world[0], world[1], world[2], p);
  }
  for (int b = 0; b < 3; ++b) {
    const std::int32_t blob = mesh.Grid(6, 6, 0.1f, -10.0f + 10.0f * b, 0.0f);
    for (std::int32_t v = blob; v < mesh.VertexCount(); ++v) {
      float* p = &mesh.xyz[3 * static_cast<std::size_t>(v)];
      const float world[3] = {p[0], p[1], surface.Height(p[0], p[1]) + 3.0f};
      toCatalog.TransformPoint(world[0], world[1], world[2], p);
    }
  }
  slot->surface = mesh.Build();
  return *slot;
}

void BM_FloatingMeshCut(benchmark::State& state) {
  const Catalog& catalog = CatalogOf(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::int64_t points = 0;
  for (const auto& [index, view] : catalog.views) points += view->GetPointCloud()->GetPointCount();
  const FloatingMeshCut::PointRemoval remove = [](SingleView* view, Point* point) { return view->RemovePoint(point); };
  for (auto _ : state) FloatingMeshCut::Run(catalog.surface, 0.15f, catalog.views, remove);
  omp_set_num_threads(saved);
  state.counters["points"] = static_cast<double>(points);
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloatingMeshCut)->ArgsProduct({{50, 200}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
