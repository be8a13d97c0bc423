#include "engine/imaging/gpu/BuildProgram.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {

namespace {
constexpr int kAttempts = 3;

std::string LogsOrEmpty(const cl::Program& program) {
  try {
    return ProgramBuildLogs(program);
  } catch (const cl::Error&) {
    return {};
  }
}
}  // namespace

bool HasCompilerDiagnostic(const std::string& logs) {
  return logs.find("error") != std::string::npos || logs.find("Error") != std::string::npos;
}

void BuildProgram(cl::Program& program, const cl::Device& device, const std::string& options) {
  for (int attempt = 1;; ++attempt) {
    try {
      program.build(std::vector<cl::Device>{device}, options.c_str());
      return;
    } catch (const cl::Error& error) {
      if (error.err() != CL_BUILD_PROGRAM_FAILURE || attempt == kAttempts) throw;
      if (HasCompilerDiagnostic(LogsOrEmpty(program))) throw;
      const cl::Context context = program.getInfo<CL_PROGRAM_CONTEXT>();
      const std::string source = program.getInfo<CL_PROGRAM_SOURCE>();
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
      program = cl::Program(context, source);
    }
  }
}

}  // namespace quarra
