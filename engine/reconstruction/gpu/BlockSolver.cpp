#include "engine/reconstruction/gpu/BlockSolver.h"

#include <utility>

#include "engine/reconstruction/gpu/SolverLibrary.h"

namespace quarra::gpupoisson {

// The library returns before its first iteration for a zero right-hand side without
// setting its counters; the figures are then meaningless, the solution (0) is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
BlockSolution SolveBlockConjugateGradient(const cl::CommandQueue& queue, const cl::Buffer& rowStarts, const cl::Buffer& columns,
                                          const cl::Buffer& values, std::size_t n, std::size_t nnz,
                                          const cl::Buffer& b, double tolerance, unsigned maxIterations) {
  // The library's constructor over existing buffers leaves their context unset and then
  // reads through it; so the matrix gets its own buffers, filled by device copies.
  viennacl::compressed_matrix<float> matrix(n, n, nnz, viennacl::context(viennacl::ocl::current_context()));
  const std::pair<const cl::Buffer*, cl_mem> copies[3] = {
      {&rowStarts, matrix.handle1().opencl_handle().get()},
      {&columns, matrix.handle2().opencl_handle().get()},
      {&values, matrix.handle().opencl_handle().get()}};
  const std::size_t bytes[3] = {(n + 1) * 4, nnz * 4, nnz * 4};
  for (int k = 0; k < 3; ++k) queue.enqueueCopyBuffer(*copies[k].first, cl::Buffer(copies[k].second, true), 0, 0, bytes[k]);
  queue.finish();
  matrix.generate_row_block_information();
  viennacl::vector<float> rhs(b(), n);
  viennacl::linalg::cg_tag tag(tolerance, maxIterations);
  viennacl::vector<float> x = viennacl::linalg::solve(matrix, rhs, tag);
  viennacl::backend::finish();
  BlockSolution solution;
  solution.x = cl::Buffer(x.handle().opencl_handle().get(), true);
  solution.iterations = tag.iters();
  solution.estimatedError = tag.error();
  return solution;
}
#pragma GCC diagnostic pop

}  // namespace quarra::gpupoisson
