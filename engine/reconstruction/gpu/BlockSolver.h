#pragma once
// Conjugate gradients on one block's sparse system, run by the sparse solver library on
// the reconstruction's context (registered as its context 0).
#include <cstddef>

#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra::gpupoisson {

struct BlockSolution {
  cl::Buffer x;  // n floats, owned
  std::size_t iterations = 0;
  double estimatedError = 0.0;
};

// rowStarts (n + 1), columns and values (nnz) in compressed rows; b of n floats. Relative
// tolerance, absolute tolerance 0, no preconditioner. Raises what the library raises.
// queue copies the system into the library's matrix.
BlockSolution SolveBlockConjugateGradient(const cl::CommandQueue& queue, const cl::Buffer& rowStarts, const cl::Buffer& columns,
                                          const cl::Buffer& values, std::size_t n, std::size_t nnz,
                                          const cl::Buffer& b, double tolerance = 1e-3,
                                          unsigned maxIterations = 50);

}  // namespace quarra::gpupoisson
