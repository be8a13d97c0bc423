#pragma once
// The conjugate-gradient solve of the least-squares normal equations on an OpenCL
// device. The device solver is ready only once a device has been set up for it.
#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

bool IsOclSolverReady();

class Ocl_CG_Solver {
 public:
  // Solves A x = b from the start vector x. Returns false when the device did not
  // take the system (x then holds the start vector again); otherwise `converged`
  // tells whether the residual met the tolerance.
  static bool ocl_SolveLinear_solve(const SparseMatrix& A, const DenseVector& b, DenseVector& x, bool& converged);
};

}  // namespace quarra
