/*
 * Joins the build logs that OpenCL keeps per device into one string, in the program's device
 * order.
 */
#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {

std::string ProgramBuildLogs(const cl::Program& program) {
  std::string text;
  for (const cl::Device& device : program.getInfo<CL_PROGRAM_DEVICES>()) {
    text += program.getBuildInfo<CL_PROGRAM_BUILD_LOG>(device);
    text += "\n\n";
  }
  return text;
}

}  // namespace quarra
