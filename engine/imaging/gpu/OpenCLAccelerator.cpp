#include "engine/imaging/gpu/OpenCLAccelerator.h"

#include <cstdlib>
#include <exception>

#include "engine/imaging/gpu/BuildProgram.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {
namespace {

constexpr const char* kErrorNames[71] = {
    "CL_SUCCESS",
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "CL_COMPILE_PROGRAM_FAILURE",
    "CL_LINKER_NOT_AVAILABLE",
    "CL_LINK_PROGRAM_FAILURE",
    "CL_DEVICE_PARTITION_FAILED",
    "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",
    "CL_UNDEFINED_ERROR_20",
    "CL_UNDEFINED_ERROR_21",
    "CL_UNDEFINED_ERROR_22",
    "CL_UNDEFINED_ERROR_23",
    "CL_UNDEFINED_ERROR_24",
    "CL_UNDEFINED_ERROR_25",
    "CL_UNDEFINED_ERROR_26",
    "CL_UNDEFINED_ERROR_27",
    "CL_UNDEFINED_ERROR_28",
    "CL_UNDEFINED_ERROR_29",
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
    "CL_INVALID_IMAGE_DESCRIPTOR",
    "CL_INVALID_COMPILER_OPTIONS",
    "CL_INVALID_LINKER_OPTIONS",
    "CL_INVALID_DEVICE_PARTITION_COUNT",
    "CL_INVALID_PIPE_SIZE",
    "CL_INVALID_DEVICE_QUEUE",
};

}  // namespace

std::string OpenCLErrorName(int code) {
  const long magnitude = std::labs(static_cast<long>(code));
  return magnitude <= 70 ? kErrorNames[magnitude] : "";
}

void OpenCLAccelerator::RegisterProgram(TaskType task, const std::string& name,
                                        const std::vector<const char*>& sources, const char* options) {
  if (!Valid(task)) return;
  registry_[static_cast<std::size_t>(task)].emplace(name, ProgramSource{options, sources});
}

bool OpenCLAccelerator::Init(TaskType task) {
  if (!Valid(task)) {
    QLOG_ERROR("Opencl initialized failed : unknown task type {}", static_cast<int>(task));
    return false;
  }
  const std::size_t t = static_cast<std::size_t>(task);
  if (initialized_[t]) return true;
  try {
    const PlatformDevice assigned = selector_.GetPlatformDevice(task);
    // A task given to the CPU has no device: the runtime is not asked to make a
    // context for an empty device handle.
    if (!assigned.device()) throw cl::Error(CL_INVALID_DEVICE, "clCreateContext");
    const cl_context_properties properties[] = {
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(assigned.platform()), 0};
    cl::Context context(assigned.device, properties);
    cl::CommandQueue queue(context, assigned.device);
    contexts_[t] = TaskContext{assigned.platform, assigned.device, context, queue};
  } catch (const std::exception& error) {
    QLOG_ERROR("Opencl initialized failed : {}", error.what());
    return false;
  }
  BuildPrograms(task);
  initialized_[t] = true;
  return true;
}

void OpenCLAccelerator::BuildPrograms(TaskType task) {
  const std::size_t t = static_cast<std::size_t>(task);
  for (const auto& [name, source] : registry_[t]) {
    const cl::Context context = contexts_[t].context;
    const cl::Device device = contexts_[t].device;
    if (!context() || !device()) continue;
    cl::Program::Sources texts;
    for (const char* text : source.sources) texts.emplace_back(text ? text : "");
    const std::string options = source.options ? std::string(" ") + source.options : std::string();
    cl::Program program;
    try {
      program = cl::Program(context, texts);
      BuildProgram(program, device, options);
      programs_[t].emplace(name, program);
    } catch (const cl::Error& error) {
      // The program stays out of the built ones; the others are still built.
      std::string logs;
      if (error.err() == CL_BUILD_PROGRAM_FAILURE) {
        try {
          logs = ProgramBuildLogs(program);
        } catch (const cl::Error& logError) {
          logs = std::string(logError.what()) + " failed";
        }
      }
      QLOG_WARN("OpenCL program {} not built : {} ({}) {}", name, error.what(), OpenCLErrorName(error.err()), logs);
    }
  }
}

cl::CommandQueue OpenCLAccelerator::GetCommandQueue(TaskType task) const {
  return Valid(task) ? contexts_[static_cast<std::size_t>(task)].queue : cl::CommandQueue();
}
cl::Platform OpenCLAccelerator::GetPlatform(TaskType task) const {
  return Valid(task) ? contexts_[static_cast<std::size_t>(task)].platform : cl::Platform();
}
cl::Device OpenCLAccelerator::GetDevice(TaskType task) const {
  return Valid(task) ? contexts_[static_cast<std::size_t>(task)].device : cl::Device();
}
cl::Context OpenCLAccelerator::GetContext(TaskType task) const {
  return Valid(task) ? contexts_[static_cast<std::size_t>(task)].context : cl::Context();
}
cl::Program OpenCLAccelerator::GetProgram(TaskType task, const std::string& name) const {
  if (!Valid(task)) return {};
  const auto& built = programs_[static_cast<std::size_t>(task)];
  const auto found = built.find(name);
  return found == built.end() ? cl::Program() : found->second;
}

}  // namespace quarra
