#pragma once
// The Jacobi-preconditioned conjugate-gradient solve of the least-squares normal
// equations on the OpenCL device of OclSolverState, with the matrix in paired CSR form
// and the vectors as float2 pairs where the kernels allow.
#include <cstddef>
#include <cstdint>

#include "engine/imaging/gpu/OpenCLBindings.h"
#include "engine/texture/lscm/SparseMatrix.h"
#include "engine/texture/opencl/OclSolverState.h"

namespace quarra {

// Settings of the device solve.
struct OclSolverSettings {
  static constexpr std::int32_t kIterationLimit = 100000;
  static constexpr float kToleranceSquared = 1e-12f;
  static constexpr double kReadBackSeconds = 0.2;
  static constexpr std::int32_t kHostScalarsBelow = 5000;  // rows
  static constexpr std::uint32_t kWorkGroupCap = 1024;
  static constexpr bool kSeparateBetaUpdate = true;
  static constexpr float kJacobiScale = 1.5f;
  // The two-stage dot product sums at most 256 partials of 2,048 elements.
  static constexpr std::int32_t kLargestRows = 256 * 2048;
};

class Ocl_CG_Solver {
 public:
  // Solves A x = b from the start vector x on the device. False when the device did not
  // take the system: an empty, odd or unpaired system, more rows than the dot product
  // covers, or any OpenCL failure (logged with the call and the error's name). x then
  // holds its start vector and the caller solves on the CPU. When taken, `converged`
  // tells whether the last read residual met the tolerance.
  static bool ocl_SolveLinear_solve(const SparseMatrix& A, const DenseVector& b, DenseVector& x, bool& converged);
};

// Kernel 2 over `pairs` row pairs: global 4 x pairs rounded up to `workGroup`.
int EnqueuePairedSpmv(std::int32_t pairs, const cl::Buffer& rowStarts, const cl::Buffer& columns,
                      const cl::Buffer& values, const cl::Buffer& in, const cl::Buffer& out, std::size_t workGroup);
// result[0] = x . y over n elements (n <= 524,288): kernel 3 into `partial` (1,024
// floats), then kernel 15 over the partials.
int EnqueueDot(const cl::Buffer& x, const cl::Buffer& y, const cl::Buffer& result, const cl::Buffer& partial,
               std::int32_t n);

}  // namespace quarra
