// Structure preparation: Simplify on a 200k-vertex noisy dome with a locked open
// border at 1, 8 and all threads (vertices left), and Segment on a 300k-vertex
// horseshoe band (the neck search over its boundary loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/texture/structures/MeshSegmentation.h"
#include "engine/texture/structures/MeshSimplificationQEM.h"

namespace {

using namespace quarra;

// columns x rows vertices; `place` gives the position of (s, t) in [0, 1]^2.
template <typename Place>
Mesh Sheet(int columns, int rows, Place place) {
  Mesh mesh;
  mesh.SetVertices(columns * rows, nullptr);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      place(static_cast<float>(c) / (columns - 1), static_cast<float>(r) / (rows - 1),
            mesh.GetVertices() + 3 * (r * columns + c));
  std::vector<std::int32_t> faces;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

Mesh NoisyDome() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1e-4f, 1e-4f);
  return Sheet(448, 448, [&](float s, float t, float* p) {
    p[0] = 10.0f * s;
    p[1] = 10.0f * t;
    p[2] = 3.0f * (1.0f - (s - 0.5f) * (s - 0.5f) - (t - 0.5f) * (t - 0.5f)) + noise(random);
  });
}

void BM_Simplify(benchmark::State& state) {
  const Mesh dome = NoisyDome();
  std::vector<std::uint8_t> border(static_cast<std::size_t>(dome.GetVertexCount()), 0);
  MeshPostProcessingPool::FlagBoundaryByEdgeParity(dome, border.data());
  MeshSimplificationQEM qem;
  const std::uint32_t all = qem.ThreadCount();
  qem.SetThreadCount(state.range(0) > 0 ? static_cast<std::uint32_t>(state.range(0)) : all);
  std::int32_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mesh mesh = dome;
    state.ResumeTiming();
    qem.Simplify(mesh, 0.005f, border);
    left = mesh.GetVertexCount();
  }
  state.counters["threads"] = qem.ThreadCount();
  state.counters["vertices_left"] = left;
}
BENCHMARK(BM_Simplify)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A horseshoe band (radius 25 to 28) of 2000 x 150 vertices: one boundary loop of
// about 4,300 vertices, each a source of the neck search; the band is wider than the
// neck distance, so no cut is made.
void BM_Segment(benchmark::State& state) {
  const Mesh arch = Sheet(2000, 150, [](float s, float t, float* p) {
    const float angle = 0.2f + 5.9f * s;
    const float radius = 25.0f + 3.0f * t;
    p[0] = radius * std::cos(angle);
    p[1] = radius * std::sin(angle);
    p[2] = 0.0f;
  });
  int segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mesh mesh = arch;
    state.ResumeTiming();
    MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
    segmentation.Segment(false);
    segments = segmentation.SegmentCount();
  }
  state.counters["vertices"] = arch.GetVertexCount();
  state.counters["segments"] = segments;
}
BENCHMARK(BM_Segment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
