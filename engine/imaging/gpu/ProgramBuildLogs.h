#pragma once
// The build logs of an OpenCL program, for the error line of a failed build.
#include <string>

#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra {

// Every device's build log, each followed by two line ends. Raises cl::Error
// ("clGetProgramInfo", "clGetProgramBuildInfo") when the logs cannot be read.
std::string ProgramBuildLogs(const cl::Program& program);

}  // namespace quarra
