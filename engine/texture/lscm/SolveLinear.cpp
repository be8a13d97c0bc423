#include "engine/texture/lscm/SolveLinear.h"

#include "engine/texture/opencl/OclCgSolver.h"

namespace quarra {

std::mutex& SolverMutex() {
  static std::mutex mutex;
  return mutex;
}

bool SolveLinear(SparseMatrix& A, const DenseVector& b, DenseVector& x) {
  SolverSettings settings;
  const std::int32_t n = A.RowCount();
  DenseVector D(n);
  for (std::int32_t i = 0; i < n; ++i) D[i] = 1.5f / A.Row(i).Get(i);
  x = b;

  if (kGpuSolveEnabled && IsOclSolverReady()) {
    std::lock_guard lock(SolverMutex());
    bool converged = false;
    if (Ocl_CG_Solver::ocl_SolveLinear_solve(A, b, x, converged)) return converged;
    // The device refused the system or failed on it: x is the start vector again.
  }

  if (JacobiConjugateGradient(settings, A, D, b, x)) return true;
  settings = SolverSettings{};
  x = b;
  return ConjugateGradient(settings, A, b, x);
}

}  // namespace quarra
