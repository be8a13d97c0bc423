#pragma once
// Building an OpenCL program for one device, with a retry for builds that fail without cause.
#include <string>

#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra {

// Builds `program` for `device`. A driver whose kernel cache is shared by several processes
// can fail a build that is sound (CL_BUILD_PROGRAM_FAILURE with no diagnostic) while another
// process writes the same cache entry, so such a failure is retried up to four times on a
// fresh program object made from the same source, after growing pauses (4 s in all). Any
// other error, or the fifth failure, is raised as the cl::Error of clBuildProgram; `program`
// is then the object whose build failed, so its build logs can be read.
void BuildProgram(cl::Program& program, const cl::Device& device, const std::string& options);

// True when a failed build's logs hold a compiler diagnostic: such a failure is the source's
// fault and a new attempt would fail the same way.
bool HasCompilerDiagnostic(const std::string& logs);

}  // namespace quarra
