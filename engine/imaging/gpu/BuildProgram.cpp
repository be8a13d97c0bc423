#include "engine/imaging/gpu/BuildProgram.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {

namespace {
// The pauses grow 100, 300, 900, 2,700 ms: another process may still be compiling the same
// entry (a second or more on a loaded machine) when the first retry comes.
constexpr int kAttempts = 5;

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
      int pause = 100;
      for (int k = 1; k < attempt; ++k) pause *= 3;
      QLOG_INFO("OpenCL build failed without a diagnostic; attempt {} of {} in {} ms", attempt + 1, kAttempts, pause);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      program = cl::Program(context, source);
    }
  }
}

}  // namespace quarra
