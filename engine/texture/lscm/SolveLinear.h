#pragma once
// The linear solve of the least-squares normal equations: on the OpenCL device when
// the GPU solve is enabled and the device solver is ready, else (and whenever the
// device refuses or fails) on the CPU: Jacobi-preconditioned CG, then plain CG from
// the start again when the first does not converge.
#include <mutex>

#include "engine/texture/lscm/ConjugateGradient.h"
#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

// A static switch of the build: device solves are allowed at all.
inline constexpr bool kGpuSolveEnabled = true;
// Device solves from several threads take turns on the one device queue.
std::mutex& SolverMutex();

// x receives the solution (its start vector is b); true when converged. A missing
// diagonal entry of A is inserted as 0.
bool SolveLinear(SparseMatrix& A, const DenseVector& b, DenseVector& x);

}  // namespace quarra
