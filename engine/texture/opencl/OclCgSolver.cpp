#include "engine/texture/opencl/OclCgSolver.h"

namespace quarra {

// No device is set up for the solver yet: every solve stays on the CPU.
bool IsOclSolverReady() { return false; }

bool Ocl_CG_Solver::ocl_SolveLinear_solve(const SparseMatrix&, const DenseVector&, DenseVector&, bool& converged) {
  converged = false;
  return false;
}

}  // namespace quarra
