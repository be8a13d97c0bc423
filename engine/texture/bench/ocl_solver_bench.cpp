// The device conjugate-gradient solve against the CPU's Jacobi CG on the conformal-map
// systems of 10k, 50k and 100k-vertex patches: time ratio and iterations. The device
// here is the OpenCL runtime on the same processor cores, admitted for the run: the
// ratio says how the two codes compare on one machine, nothing about a GPU's speed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/texture/lscm/ConjugateGradient.h"
#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/lscm/tests/PatchMeshes.h"
#include "engine/texture/opencl/OclCgSolver.h"

namespace {

using namespace quarra;

int Rings(std::int64_t vertices) { return vertices <= 10000 ? 57 : vertices <= 50000 ? 129 : 182; }

void BM_DeviceAgainstCpu(benchmark::State& state) {
  setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
  if (!SetUpOclSolver()) {
    state.SkipWithError("no OpenCL device for the texture solver");
    return;
  }
  const Mesh patch = testing::MakeDiskPatch(Rings(state.range(0)), 1.0, 10.0);
  testing::ConformalSystem system = testing::MakeConformalSystem(patch);
  SparseMatrix& A = system.A;
  const DenseVector& b = system.b;
  const DenseVector D = testing::JacobiScaling(A);

  const auto start = std::chrono::steady_clock::now();
  DenseVector cpu = b;
  std::int32_t cpuIterations = 0;
  const bool cpuConverged = JacobiConjugateGradient(SolverSettings{}, A, D, b, cpu, &cpuIterations);
  const double cpuSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  double seconds = 0.0;
  bool converged = false, taken = false;
  for (auto _ : state) {
    DenseVector x = b;
    const auto t0 = std::chrono::steady_clock::now();
    taken = Ocl_CG_Solver::ocl_SolveLinear_solve(A, b, x, converged);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetLabel("OpenCL runtime on the CPU cores; not a GPU figure");
  state.counters["unknowns"] = A.RowCount();
  state.counters["device_taken"] = taken;
  state.counters["device_converged"] = converged;
  state.counters["device_iterations"] = OclState().lastIterations;
  state.counters["cpu_converged"] = cpuConverged;
  state.counters["cpu_iterations"] = cpuIterations;
  state.counters["time_ratio_device_to_cpu"] = seconds / cpuSeconds;
}
BENCHMARK(BM_DeviceAgainstCpu)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
