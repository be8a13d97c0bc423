/*
 * Brings up, holds and tears down the OpenCL objects of the device solver, and enqueues its
 * kernels. Set-up picks a device, builds the program, creates the kernels in id order and settles
 * one work-group size; the ready flag is raised after all of that has succeeded. A failure on the
 * way releases what was already made, so callers see either a complete state or an empty one.
 * Launches go through LaunchKernel, which finds the kernel by id, to RunKernel, which sets the
 * arguments and enqueues on the shared queue. Set-up and release exclude each other through one
 * mutex.
 */
#include "engine/texture/opencl/OclSolverState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/imaging/gpu/BuildProgram.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/OpenCLAccelerator.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {

// Never destroyed: the release runs from the unload hook, not from a static destructor
// whose order against the OpenCL loader's own clean-up is unknown.
OclSolverState& OclState() {
  static OclSolverState* state = new OclSolverState;
  return *state;
}

OclDeviceList& OclDevices() {
  static OclDeviceList* list = new OclDeviceList;
  return *list;
}

namespace {
std::mutex& SetupMutex() {
  static std::mutex mutex;
  return mutex;
}

// The entries drop their objects one by one, kernels before their program and the program before
// its context. Without the initialised flag there is nothing to do.
void ReleaseDeviceList() {
  OclDeviceList& list = OclDevices();
  if (!list.initialised) return;
  list.initialised = 0;
  for (OclDeviceEntry& e : list.entries) {
    e.queue = cl::CommandQueue();
    e.kernels.clear();
    e.program = cl::Program();
    e.context = cl::Context();
  }
  list.entries.clear();
  list.devices.clear();
}

// Expects SetupMutex to be held. The failure paths of the set-up call this and not
// ReleaseOclSolverState, which would lock the same non-recursive mutex again. It also clears a
// half-built state, where ready is still 0. The launch and buffer counters keep their values.
void ReleaseLocked() {
  OclSolverState& s = OclState();
  if (s.ready) {
    s.kernels.clear();
    s.program = cl::Program();
    ReleaseDeviceList();
  }
  s.ready = 0;
  s.retained.clear();
  s.kernels.clear();
  s.kernelCount = 0;
  s.context = cl::Context();
  s.queue = cl::CommandQueue();
  s.device = cl::Device();
  s.program = cl::Program();
  s.maxWorkGroupSize = 1024;
}

// For example, 1000 gives 512, 256 gives 256 and 0 gives 0.
std::size_t LargestPowerOfTwoNotAbove(std::size_t v) {
  std::size_t p = 1;
  while (p * 2 <= v) p *= 2;
  return v == 0 ? 0 : p;
}
}  // namespace

bool OclSolverRequested() {
  const char* value = std::getenv(kOclSolverVariable);
  return value && std::strcmp(value, "1") == 0;
}

// The attempt through this call is made once per process, so a failed set-up is not repeated here.
// With the setting off the flag alone answers, and a state set up directly still counts as ready.
bool IsOclSolverReady() {
  static std::once_flag once;
  if (OclSolverRequested()) std::call_once(once, [] { SetUpOclSolver(); });
  return OclState().ready == 1;
}

bool SetUpOclSolver(const OclSolverSetup& setup) {
  std::lock_guard lock(SetupMutex());
  OclSolverState& s = OclState();
  if (s.ready) return true;
  const PlatformDevice chosen = PlatformSelector::Instance().GetPlatformDevice(TaskType::ImageProcessing);
  if (chosen.vendor == PlatformVendor::CPU || chosen.vendor == PlatformVendor::Unknown || !chosen.device()) {
    QLOG_INFO("Texture solver: no OpenCL device, solves stay on the CPU");
    return false;
  }
  try {
    s.device = chosen.device;
    s.context = cl::Context(s.device);
    // No properties means in-order execution, so a kernel sees the buffers written by the launches
    // before it without any events.
    s.queue = cl::CommandQueue(s.context, s.device, 0);
    s.program = cl::Program(s.context, std::string(setup.source));
    try {
      BuildProgram(s.program, s.device, setup.options);
    } catch (const cl::Error& error) {
      // The build log is read from the program, so this has to come before the release.
      QLOG_WARN("Texture solver: program not built : {} ({}) {}", error.what(), OpenCLErrorName(error.err()),
                ProgramBuildLogs(s.program));
      ReleaseLocked();
      return false;
    }
    // The cap of 1024 matches the local array in spmv_f2_speedup, which is indexed by local id. A
    // device limit of 4096 and a kernel limit of 768 give 768 here and 512 after rounding.
    std::size_t w = std::min<std::size_t>(1024, s.device.getInfo<CL_DEVICE_MAX_WORK_GROUP_SIZE>());
    for (unsigned id = 0; id < kKernelCount; ++id) {
      s.kernels.emplace_back(s.program, kOclKernelNames[id]);
      w = std::min(w, s.kernels.back().getWorkGroupInfo<CL_KERNEL_WORK_GROUP_SIZE>(s.device));
    }
    w = LargestPowerOfTwoNotAbove(w);
    if (w < 256) {
      QLOG_WARN("Texture solver: work-group size {} is below the 256 of the reductions, solves stay on the CPU", w);
      ReleaseLocked();
      return false;
    }
    s.kernelCount = kKernelCount;
    s.maxWorkGroupSize = static_cast<std::uint32_t>(w);
    OclDeviceList& list = OclDevices();
    list.devices = {s.device};
    list.initialised = 1;
    s.ready = 1;
    QLOG_INFO("Texture solver on {}, work-group size {}", s.device.getInfo<CL_DEVICE_NAME>(), w);
    return true;
  } catch (const cl::Error& error) {
    QLOG_WARN("Texture solver: {} failed ({}), solves stay on the CPU", error.what(), OpenCLErrorName(error.err()));
    ReleaseLocked();
    return false;
  }
}

void ReleaseOclSolverState() {
  std::lock_guard lock(SetupMutex());
  ReleaseLocked();
}

int RunKernel(const cl::Kernel* kernel, const KernelArgument* arguments, int count, cl_uint dimension,
              const std::size_t* global, const std::size_t* local) {
  // A null argument array is accepted when the count is 0.
  if (!kernel || !(*kernel)() || (!arguments && count > 0) || dimension == 0 || !global) return 1;
  try {
    // The copy refers to the same OpenCL kernel object, so arguments set through it stay on the
    // shared kernel until they are set again.
    cl::Kernel k = *kernel;
    for (int i = 0; i < count; ++i) k.setArg(static_cast<cl_uint>(i), arguments[i].size, arguments[i].pointer);
    const cl::NDRange globalRange = dimension == 1 ? cl::NDRange(global[0])
                                    : dimension == 2 ? cl::NDRange(global[0], global[1])
                                                     : cl::NDRange(global[0], global[1], global[2]);
    cl::NDRange localRange = cl::NullRange;
    if (local && local[0] != 0)
      localRange = dimension == 1 ? cl::NDRange(local[0])
                   : dimension == 2 ? cl::NDRange(local[0], local[1])
                                    : cl::NDRange(local[0], local[1], local[2]);
    OclState().queue.enqueueNDRangeKernel(k, cl::NullRange, globalRange, localRange);
    return 0;
  } catch (const cl::Error& error) {
    QLOG_WARN("Texture solver: {} failed ({})", error.what(), OpenCLErrorName(error.err()));
    return 1;
  }
}

int LaunchKernel(unsigned id, const std::vector<KernelArgument>& arguments, std::size_t global, std::size_t local) {
  OclSolverState& s = OclState();
  // After a release both the count and the vector are empty, so every id is refused.
  if (id >= s.kernelCount || id >= s.kernels.size()) {
    std::printf("ERROR: Invalid kernelId\n");
    std::fflush(stdout);
    return 1;
  }
  const int result = RunKernel(&s.kernels[id], arguments.data(), static_cast<int>(arguments.size()), 1, &global,
                               &local);
  if (result == 0) ++s.launches[id];
  return result;
}

}  // namespace quarra
