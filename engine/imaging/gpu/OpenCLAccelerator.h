#pragma once
// The process-wide owner of the OpenCL objects the library's GPU code shares: per
// task type one platform, device, context and command queue, and the registry of
// the OpenCL programs modules register by name while the library loads. Init of a
// task type asks the platform selector for its device, makes the context and queue
// and builds every program registered for that task type.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/core/config/Singleton.h"
#include "engine/imaging/gpu/OpenCLBindings.h"
#include "engine/imaging/gpu/PlatformSelector.h"

namespace quarra {

// One registered program. The texts are not copied: registrants pass string
// constants of their module.
struct ProgramSource {
  const char* options = nullptr;  // may be null
  std::vector<const char*> sources;
};

struct TaskContext {
  cl::Platform platform;
  cl::Device device;
  cl::Context context;
  cl::CommandQueue queue;
};

class OpenCLAccelerator : public utilities::Singleton<OpenCLAccelerator> {
 public:
  // An accelerator of its own over the given selector (the process uses Instance(),
  // over PlatformSelector::Instance()).
  explicit OpenCLAccelerator(PlatformSelector& selector = PlatformSelector::Instance()) : selector_(selector) {}

  // Keeps the first registration of a name; builds nothing.
  void RegisterProgram(TaskType task, const std::string& name, const std::vector<const char*>& sources,
                       const char* options);
  // True when the task type has its context and queue, made now or earlier. A task
  // the selector gave to the CPU has no device and fails. Programs that do not
  // build are left out and logged; they do not make Init fail.
  bool Init(TaskType task);

  // Retained copies; empty handles until Init has succeeded for the task.
  cl::CommandQueue GetCommandQueue(TaskType task) const;
  cl::Platform GetPlatform(TaskType task) const;
  cl::Device GetDevice(TaskType task) const;
  cl::Context GetContext(TaskType task) const;
  // The built program of that name, or an empty handle.
  cl::Program GetProgram(TaskType task, const std::string& name) const;

 private:
  static constexpr std::size_t kTasks = 3;
  static bool Valid(TaskType task) { return static_cast<unsigned>(task) < kTasks; }
  void BuildPrograms(TaskType task);

  PlatformSelector& selector_;
  std::array<bool, kTasks> initialized_{};
  std::array<TaskContext, kTasks> contexts_;
  std::array<std::map<std::string, cl::Program>, kTasks> programs_;
  std::array<std::map<std::string, ProgramSource>, kTasks> registry_;
};

// The identifier of an OpenCL error code, looked up by |code| (0 to 70); codes 20 to
// 29 have "CL_UNDEFINED_ERROR_<n>"; anything beyond the table gives "".
std::string OpenCLErrorName(int code);

}  // namespace quarra
