#pragma once
// The OpenCL C++ bindings as every OpenCL module of the engine uses them: failing
// calls raise cl::Error, whose message names the failing call. The 1.2 target
// versions are set for the whole build, so only OpenCL 1.2 entry points are called.
#ifndef CL_HPP_ENABLE_EXCEPTIONS
#define CL_HPP_ENABLE_EXCEPTIONS
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <CL/opencl.hpp>
#pragma GCC diagnostic pop
