#pragma once
// Registration of the reconstruction's context, device and queue as the sparse
// solver library's context 0, made current.
#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra::gpupoisson {

// Replaces whatever context 0 held before, so that a later reconstruction never runs
// on the context of an earlier, released one.
void RegisterSolverContext(const cl::Context& context, const cl::Device& device, const cl::CommandQueue& queue);

// The raw context that the solver library's current context wraps (for checks).
cl_context CurrentSolverContext();

}  // namespace quarra::gpupoisson
