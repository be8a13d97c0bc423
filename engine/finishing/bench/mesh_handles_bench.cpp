// The island search on a 1,000,000-vertex dome with three thin handles (every split
// trial copies the piece into two new meshes, up to nine trials per piece), the
// refine's island removal on it, and the detail enhancement of a 185,000-vertex crown
// over its fissure.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/finishing/detail/MeshDetailEnhancer.h"
#include "engine/finishing/handles/MeshHandles.h"
#include "engine/finishing/handles/MeshIslandProcess.h"
#include "engine/finishing/handles/tests/handle_fixtures.h"
#include "engine/finishing/tests/support/CrownFixture.h"

namespace {

quarra::Mesh ThreeHandles() {
  return quarra::testing::DomeWithHandles({{0.3f, 0.3f, 20.0f}, {0.3f, 0.2f, 0.0f}, {0.4f, 0.3f, -20.0f}}, 500);
}

void BM_FindIslands1M(benchmark::State& state) {
  quarra::Mesh mesh = ThreeHandles();
  const std::int32_t handles = quarra::CountHandles(mesh);
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<quarra::MeshPiece> islands;
    quarra::FindIslands(mesh, handles, false, islands);
    found = islands.size();
  }
  state.counters["islands"] = static_cast<double>(found);
  state.counters["vertices"] = mesh.GetVertexCount();
}
BENCHMARK(BM_FindIslands1M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeshIslandProcess1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    quarra::Mesh mesh = ThreeHandles();
    state.ResumeTiming();
    benchmark::DoNotOptimize(quarra::RefineMent::MeshIslandProcess(mesh, 0.1f, 0.5f));
  }
}
BENCHMARK(BM_MeshIslandProcess1M)->Unit(benchmark::kMillisecond)->Iterations(1);

// The crown's height field on a grid of spacing 0.025 over its elliptical footprint.
quarra::Mesh DenseCrown() {
  quarra::testing::MeshBuilder b;
  const float step = 0.025f, hx = 7.0f, hy = 5.5f;
  const int nx = static_cast<int>(2 * hx / step) + 1, ny = static_cast<int>(2 * hy / step) + 1;
  std::vector<std::int32_t> index(static_cast<std::size_t>(nx) * ny, -1);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float x = -hx + i * step, y = -hy + j * step;
      if (x * x / (hx * hx) + y * y / (hy * hy) > 0.96f) continue;
      index[static_cast<std::size_t>(j) * nx + i] = b.Add(x, y, quarra::testing::CrownHeight(x, y));
    }
  const auto at = [&](int i, int j) { return index[static_cast<std::size_t>(j) * nx + i]; };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const std::int32_t a = at(i, j), c = at(i + 1, j), d = at(i + 1, j + 1), e = at(i, j + 1);
      if (a < 0 || c < 0 || d < 0 || e < 0) continue;
      b.Triangle(a, c, d);
      b.Triangle(a, d, e);
    }
  quarra::Mesh mesh = b.Build();
  mesh.EnsureColors();
  return mesh;
}

void BM_DetailEnhancerCrown(benchmark::State& state) {
  quarra::PolygonRegion3D region;
  region.polygon = {{-3.0f, -0.8f}, {3.0f, -0.8f}, {3.0f, 0.8f}, {-3.0f, 0.8f}};
  std::int32_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quarra::Mesh mesh = DenseCrown();
    vertices = mesh.GetVertexCount();
    state.ResumeTiming();
    quarra::MeshDetailEnhancer(&mesh).Run({region});
  }
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_DetailEnhancerCrown)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
