// The mesh simplification of a 2,000,000-triangle closed, noisy surface at 1, 8 and all
// threads, against CGAL's edge collapse with plane quadrics (cost and placement)
// stopped at the edge count ours reached: time ratio, and each result's symmetric
// Hausdorff distance to the input.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <chrono>
#include <cmath>
#include <random>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/holes/tests/cgal_holes.h"
#include "engine/finishing/refine/MeshSimplication.h"

namespace {

using namespace quarra;
namespace SMS = CGAL::Surface_mesh_simplification;

// A lumpy closed surface of radius about 20 (an arch's size) with scan-like noise.
const Mesh& Surface() {
  static Mesh mesh = [] {
    testing::MeshBuilder b;
    b.Sphere(1414, 707, 20.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.003f, 0.003f);
    for (std::size_t v = 0; v < b.xyz.size(); v += 3) {
      float* p = &b.xyz[v];
      const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      const float lump = 1.0f + 0.05f * std::sin(p[0] * 0.5f) * std::cos(p[1] * 0.4f);
      const float scale = (r * lump + noise(random)) / r;
      for (int k = 0; k < 3; ++k) p[k] *= scale;
    }
    Mesh m;
    m.SetVertices(b.VertexCount(), b.xyz.data());
    m.SetFaces(static_cast<std::int32_t>(b.faces.size() / 3), b.faces.data());
    return m;
  }();
  return mesh;
}

void BM_MeshSimplicationAgainstCgal(benchmark::State& state) {
  const Mesh& input = Surface();
  const testing::SurfaceMesh reference = testing::ToSurfaceMesh(input);
  RefineMent::Processor processor;
  if (state.range(0) > 0) processor.threadCount = static_cast<std::uint32_t>(state.range(0));
  double ours = 0.0, theirs = 0.0, ourDistance = 0.0, theirDistance = 0.0;
  std::int32_t faces = 0;
  for (auto _ : state) {
    Mesh mesh = input;
    auto start = std::chrono::steady_clock::now();
    RefineMent::MeshSimplication(processor, mesh, 0.004f, nullptr, nullptr, 0.003f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ours += seconds;
    faces = mesh.GetFaceCount();

    testing::SurfaceMesh cgal = testing::ToSurfaceMesh(input);
    SMS::Count_stop_predicate<testing::SurfaceMesh> stop(static_cast<std::size_t>(3 * static_cast<std::int64_t>(faces) / 2));
    SMS::GarlandHeckbert_plane_policies<testing::SurfaceMesh, testing::Kernel> policies(cgal);
    start = std::chrono::steady_clock::now();
    SMS::edge_collapse(cgal, stop, CGAL::parameters::get_cost(policies.get_cost()).get_placement(policies.get_placement()));
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const auto sampling = CGAL::parameters::number_of_points_per_area_unit(2);
    ourDistance = testing::PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(
        testing::ToSurfaceMesh(mesh), reference, sampling, sampling);
    theirDistance = testing::PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(
        cgal, reference, sampling, sampling);
    state.ResumeTiming();
  }
  state.counters["threads"] = processor.threadCount;
  state.counters["triangles"] = faces;
  state.counters["cgal_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ours_over_cgal"] = ours / theirs;
  state.counters["hausdorff_ours"] = ourDistance;
  state.counters["hausdorff_cgal"] = theirDistance;
}
BENCHMARK(BM_MeshSimplicationAgainstCgal)->Arg(1)->Arg(8)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
