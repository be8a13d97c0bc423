// The conformal parameterisation of disk-shaped patches of 10k, 50k and 100k vertices
// (a spherical cap) beside the exact library's map of the same mesh: time ratio, flipped
// triangles and angle error; and the linear solve alone with its iteration counts.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/texture/lscm/ConjugateGradient.h"
#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/lscm/tests/CgalConformalMap.h"
#include "engine/texture/lscm/tests/PatchMeshes.h"

namespace {

using namespace quarra;

// Rings for about 10k, 50k and 100k vertices (1 + 3 R (R + 1)).
int Rings(std::int64_t vertices) { return vertices <= 10000 ? 57 : vertices <= 50000 ? 129 : 182; }

void BM_Parameterize(benchmark::State& state) {
  // The argument is a nominal size: 10000 gives 57 rings and 1 + 3 x 57 x 58 = 9919 vertices, so
  // the vertices counter reports the real number.
  const Mesh patch = testing::MakeDiskPatch(Rings(state.range(0)), 1.0, 10.0);
  std::vector<double> exactUv;
  const auto start = std::chrono::steady_clock::now();
  // The exact map is made once, outside the measured loop, and timed by hand. When it fails, the
  // ratio is reported as -1 and the exact counters are left out.
  const bool exact = testing::CgalConformalMap(patch, exactUv);
  const double exactSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  testing::UvQuality ours;
  double seconds = 0.0;
  for (auto _ : state) {
    // The copies are made before t0, so they count in the benchmark's own time but not in the
    // ratio.
    Mesh input = patch, output = patch;
    const auto t0 = std::chrono::steady_clock::now();
    MeshParameterizer_LSCM p;
    p.LoadMesh(input);
    // A least-squares conformal map is fixed only up to a similarity, so the pins have to be
    // chosen before the solve.
    p.SelectPinnedVertices();
    const bool converged = p.SolveTextureCoordinates();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(converged);
    // Quality is measured after the clock has been read, which keeps it out of the ratio.
    ours = testing::MeasureUv(patch, p.TextureCoordinates());
  }
  state.counters["vertices"] = patch.GetVertexCount();
  state.counters["time_ratio_to_exact"] = exact ? seconds / exactSeconds : -1.0;
  state.counters["flipped"] = ours.flipped;
  state.counters["mean_angle_error"] = ours.meanAngleError;
  state.counters["max_angle_error"] = ours.maxAngleError;
  if (exact) {
    const testing::UvQuality theirs = testing::MeasureUv(patch, exactUv);
    state.counters["exact_flipped"] = theirs.flipped;
    state.counters["exact_mean_angle_error"] = theirs.meanAngleError;
    state.counters["exact_max_angle_error"] = theirs.maxAngleError;
  }
}
BENCHMARK(BM_Parameterize)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The second argument chooses the solver, 1 for Jacobi and 0 for plain. The scaling D is built
// before the loop, so the Jacobi time does not include it.
void BM_Solve(benchmark::State& state) {
  const Mesh patch = testing::MakeDiskPatch(Rings(state.range(0)), 1.0, 10.0);
  testing::ConformalSystem system = testing::MakeConformalSystem(patch);
  SparseMatrix& A = system.A;
  const DenseVector& b = system.b;
  const DenseVector D = testing::JacobiScaling(A);
  std::int32_t iterations = 0;
  bool converged = false;
  for (auto _ : state) {
    // A fresh copy for each solve keeps one iteration from starting at the result of the one
    // before.
    DenseVector x = b;
    converged = state.range(1) ? JacobiConjugateGradient(SolverSettings{}, A, D, b, x, &iterations)
                               : ConjugateGradient(SolverSettings{}, A, b, x, &iterations);
  }
  state.SetLabel(state.range(1) ? "Jacobi CG" : "plain CG");
  state.counters["unknowns"] = A.RowCount();
  state.counters["iterations"] = iterations;
  state.counters["converged"] = converged;
}
BENCHMARK(BM_Solve)->ArgsProduct({{10000, 50000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
