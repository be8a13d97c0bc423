// The mesh simplification of a 2,000,000-triangle closed, noisy surface at 1, 8 and all
// threads, against CGAL's edge collapse with plane quadrics (cost and placement)
// stopped at the edge count ours reached: time ratio, and each result's symmetric
// Hausdorff distance to the input. Then the time alone on a 200,000-vertex dome at 1,
// 8 and 15 threads: more threads must never make it slower.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/holes/tests/cgal_holes.h"
#include "engine/finishing/refine/MeshSimplication.h"

namespace {

using namespace quarra;
namespace SMS = CGAL::Surface_mesh_simplification;

// Scan-like radial noise on a sphere's points, with lumps when asked.
void Roughen(std::vector<float>& xyz, unsigned seed, bool lumps) {
  // The fixed seed gives the same noise on every run, so timings compare the same surface.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.003f, 0.003f);
  for (std::size_t v = 0; v < xyz.size(); v += 3) {
    float* p = &xyz[v];
    // The radius and the lump are both read before the point is scaled. The lump factor stays
    // between 0.95 and 1.05, so a radius of 20 becomes 19 to 21 before the noise.
    const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const float lump = lumps ? 1.0f + 0.05f * std::sin(p[0] * 0.5f) * std::cos(p[1] * 0.4f) : 1.0f;
    // New radius over old: r = 20, lump 1.05 and noise 0.003 give 21.003 / 20 = 1.05015. The
    // division needs points away from the origin.
    const float scale = (r * lump + noise(random)) / r;
    for (int k = 0; k < 3; ++k) p[k] *= scale;
  }
}

// A lumpy closed surface of radius about 20 (an arch's size) with scan-like noise.
const Mesh& Surface() {
  // Built on the first call and shared by every later one, so callers copy it before simplifying.
  static Mesh mesh = [] {
    testing::MeshBuilder b;
    b.Sphere(1414, 707, 20.0f);
    Roughen(b.xyz, 3, true);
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
  // Argument 0 leaves the processor's own default thread count, which the threads counter then
  // reports.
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
    // On a closed triangle mesh every edge borders two triangles, so there are 3 × faces / 2
    // edges: 400,000 triangles left mean 600,000 edges. This is why our simplification has to run
    // first in each iteration.
    SMS::Count_stop_predicate<testing::SurfaceMesh> stop(static_cast<std::size_t>(3 * static_cast<std::int64_t>(faces) / 2));
    // The policies keep their quadrics on this mesh, so each copy needs its own. Building them is
    // not part of CGAL's measured time.
    SMS::GarlandHeckbert_plane_policies<testing::SurfaceMesh, testing::Kernel> policies(cgal);
    start = std::chrono::steady_clock::now();
    SMS::edge_collapse(cgal, stop, CGAL::parameters::get_cost(policies.get_cost()).get_placement(policies.get_placement()));
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    // Two samples per unit of area: a sphere of radius 20 has an area of about 5,027, which gives
    // some 10,000 samples on its faces.
    const auto sampling = CGAL::parameters::number_of_points_per_area_unit(2);
    // Symmetric, so it takes the larger of both directions and also sees input detail that the
    // result has lost.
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

// The upper half of a noisy sphere, about 200,000 vertices, open at its rim.
const Mesh& Dome() {
  static Mesh mesh = [] {
    testing::MeshBuilder b;
    b.Sphere(632, 632, 20.0f);
    // Old vertex number to new one, -1 for vertices below the rim. The table must be complete
    // before the faces are renumbered through it.
    std::vector<std::int32_t> index(b.xyz.size() / 3, -1);
    std::vector<float> xyz;
    for (std::size_t v = 0; v < index.size(); ++v) {
      const float* p = &b.xyz[3 * v];
      if (p[2] < 0.0f) continue;
      // Taken before the insert, so it is the number the vertex is about to get.
      index[v] = static_cast<std::int32_t>(xyz.size() / 3);
      xyz.insert(xyz.end(), p, p + 3);
    }
    Roughen(xyz, 7, false);
    std::vector<std::int32_t> faces;
    for (std::size_t t = 0; t < b.faces.size(); t += 3) {
      const std::int32_t i = index[b.faces[t]], j = index[b.faces[t + 1]], k = index[b.faces[t + 2]];
      // A face with any corner below z = 0 is dropped whole, which leaves the rim open.
      if (i < 0 || j < 0 || k < 0) continue;
      faces.insert(faces.end(), {i, j, k});
    }
    Mesh m;
    m.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
    m.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
    return m;
  }();
  return mesh;
}

void BM_MeshSimplicationThreads(benchmark::State& state) {
  const Mesh& input = Dome();
  RefineMent::Processor processor;
  processor.threadCount = static_cast<std::uint32_t>(state.range(0));
  std::int32_t faces = 0;
  for (auto _ : state) {
    // This benchmark uses the library's own clock, so it is paused while the input is copied; the
    // simplification changes its mesh in place.
    state.PauseTiming();
    Mesh mesh = input;
    state.ResumeTiming();
    RefineMent::MeshSimplication(processor, mesh, 0.004f, nullptr, nullptr, 0.003f);
    faces = mesh.GetFaceCount();
  }
  // The vertices are those of the input, the triangles what the last iteration left.
  state.counters["vertices"] = input.GetVertexCount();
  state.counters["triangles"] = faces;
}
BENCHMARK(BM_MeshSimplicationThreads)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
