// The CPU reconstruction (RunPoissonRecon and the entry with colours and trimming)
// beside CGAL's Poisson reconstruction on the same oriented samples of a sphere of
// radius 10, with the same accuracy figures for both: mean and largest distance of the
// output vertices from the true sphere. Run each in its own process with
// --benchmark_filter; the two-million-sample cases are the /2000000 arguments.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polyhedron_3.h>
#include <CGAL/poisson_surface_reconstruction.h>
#include <CGAL/property_map.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/refine/tests/support/SampleListStream.h"

namespace {

using quarra::Mesh;

constexpr double kRadius = 10;
constexpr float kResolution = 0.5f;

std::vector<quarra::testing::OrientedSample> SphereSamples(int count) {
  return quarra::testing::SphereSampleList(count, kRadius, 5);
}

template <typename Points>
void Accuracy(benchmark::State& state, const Points& points) {
  double mean = 0, worst = 0;
  std::size_t n = 0;
  for (const auto& p : points) {
    const double d = std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - kRadius);
    mean += d;
    worst = std::max(worst, d);
    ++n;
  }
  state.counters["vertices"] = static_cast<double>(n);
  state.counters["mean_distance"] = n ? mean / static_cast<double>(n) : 0;
  state.counters["max_distance"] = worst;
}

std::vector<std::array<double, 3>> VerticesOf(const Mesh& mesh) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < mesh.GetVertexCount(); ++i)
    out.push_back({mesh.GetVertices()[3 * i], mesh.GetVertices()[3 * i + 1], mesh.GetVertices()[3 * i + 2]});
  return out;
}

void BM_RunPoissonRecon(benchmark::State& state) {
  quarra::poisson::SetConsoleCaptureForTesting([](quarra::poisson::ConsoleStream, const std::string&) {});
  const auto samples = SphereSamples(static_cast<int>(state.range(0)));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
  Mesh mesh;
  quarra::testing::SampleListStream stream(samples);
  for (auto _ : state) {
    stream.Rewind();
    if (!quarra::poisson::RunPoissonRecon(&threads, stream, kResolution, mesh)) state.SkipWithError("failed");
  }
  Accuracy(state, VerticesOf(mesh));
}
// Second argument: the team size (0: one thread per processor).
BENCHMARK(BM_RunPoissonRecon)
    ->Args({40000, 0})
    ->Args({40000, 1})
    ->Args({40000, 4})
    ->Args({2000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PoissonMeshReconCPU(benchmark::State& state) {
  quarra::poisson::SetConsoleCaptureForTesting([](quarra::poisson::ConsoleStream, const std::string&) {});
  const auto samples = SphereSamples(static_cast<int>(state.range(0)));
  quarra::MeshingPoints points;
  for (const auto& s : samples) {
    for (double c : s) points.points.push_back(static_cast<float>(c));
    points.colors.insert(points.colors.end(), {200, 150, 100});
    points.weights.push_back(1.0f);
  }
  const int threads = omp_get_num_procs();
  Mesh mesh;
  for (auto _ : state)
    if (!quarra::poisson::PoissonMeshReconCPU(&threads, points, kResolution, mesh, nullptr, kResolution))
      state.SkipWithError("failed");
  Accuracy(state, VerticesOf(mesh));
}
BENCHMARK(BM_PoissonMeshReconCPU)->Arg(40000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// CGAL's reconstruction with its spacing set to the resolution and its triangle radius
// to one spacing, for vertex counts of the same order as ours.
void BM_CgalPoisson(benchmark::State& state) {
  using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Pwn = std::pair<Kernel::Point_3, Kernel::Vector_3>;
  std::vector<Pwn> points;
  for (const auto& s : SphereSamples(static_cast<int>(state.range(0))))
    points.push_back({Kernel::Point_3(s[0], s[1], s[2]), Kernel::Vector_3(s[3], s[4], s[5])});
  CGAL::Polyhedron_3<Kernel> mesh;
  for (auto _ : state) {
    mesh.clear();
    if (!CGAL::poisson_surface_reconstruction_delaunay(points.begin(), points.end(),
                                                        CGAL::First_of_pair_property_map<Pwn>(),
                                                        CGAL::Second_of_pair_property_map<Pwn>(), mesh, kResolution, 20.0,
                                                        1.0, 0.375))
      state.SkipWithError("failed");
  }
  std::vector<std::array<double, 3>> vertices;
  for (auto v = mesh.vertices_begin(); v != mesh.vertices_end(); ++v)
    vertices.push_back({v->point().x(), v->point().y(), v->point().z()});
  Accuracy(state, vertices);
}
BENCHMARK(BM_CgalPoisson)->Arg(40000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
