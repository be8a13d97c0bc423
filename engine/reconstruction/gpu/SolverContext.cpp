#include "engine/reconstruction/gpu/SolverContext.h"

#include "engine/reconstruction/gpu/SolverLibrary.h"

namespace quarra::gpupoisson {

void RegisterSolverContext(const cl::Context& context, const cl::Device& device, const cl::CommandQueue& queue) {
  // setup_context keeps an id's first context for good; add_context replaces it.
  viennacl::ocl::context solver;
  solver.add_device(device());
  solver.init(context());
  solver.add_queue(device(), queue());
  viennacl::ocl::backend<>::add_context(0, solver);
  viennacl::ocl::backend<>::switch_context(0);
}

cl_context CurrentSolverContext() { return viennacl::ocl::current_context().handle().get(); }

}  // namespace quarra::gpupoisson
