#pragma once
// The OpenCL objects of the device conjugate-gradient solver: one process-wide state
// (context, in-order queue, device, program, kernels by id, work-group size, ready
// flag) and the device list. Both are set up only when the engine setting asks for it
// (SetUpOclSolver), and released from the library's unload hook, before the OpenCL
// loader goes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/imaging/gpu/OpenCLBindings.h"
#include "engine/texture/opencl/OclSolverKernels.h"

namespace quarra {

struct OclSolverState {
  cl::Context context;
  cl::CommandQueue queue;
  cl::Device device;
  cl::Program program;
  std::vector<cl::Kernel> kernels;  // by kernel id
  std::uint32_t kernelCount = 0;
  std::uint32_t maxWorkGroupSize = 1024;
  std::uint8_t ready = 0;
  std::vector<cl::Memory> retained;  // emptied by the release
  // Launches enqueued per kernel id and device buffers made, for the solver's tests.
  std::array<std::uint64_t, kKernelCount> launches{};
  std::uint64_t buffersMade = 0;
  std::int32_t lastIterations = 0;  // of the last solve the device took
};

struct OclDeviceEntry {
  std::vector<cl::Device> devices;
  cl::Context context;
  cl::Program program;
  std::vector<cl::Kernel> kernels;
  cl::CommandQueue queue;
  std::string text;
};

struct OclDeviceList {
  std::vector<cl::Device> devices;
  std::vector<OclDeviceEntry> entries;
  std::uint8_t initialised = 0;
};

OclSolverState& OclState();
OclDeviceList& OclDevices();

// Environment setting that lets the texture solver use an OpenCL device ("1"). Off by
// default: every solve then stays on the CPU.
inline constexpr const char* kOclSolverVariable = "ODONTEX_TEXTURE_OPENCL_SOLVER";
bool OclSolverRequested();

// Ready flag set; with the setting on, the first call sets the solver up.
bool IsOclSolverReady();

// What the set-up builds; tests give another source.
struct OclSolverSetup {
  const char* source = kOclSolverSource;
  std::string options = "-cl-std=CL1.2";
};
// Sets the state up on the device that the platform selection gives image processing
// (a GPU of a supported vendor; a CPU device only with its admitting setting): context,
// in-order queue, program, the kernels by name in id order, and the work-group size w,
// the largest power of two not above 1024, the device's limit and every kernel's. A
// device whose w is below 256 cannot run the reductions and is not used. True when ready;
// every failure is logged and leaves the state released.
bool SetUpOclSolver(const OclSolverSetup& setup = {});
// Releases kernels, program, queue and context and the device list; not ready after.
void ReleaseOclSolverState();

struct KernelArgument {
  std::size_t size;
  const void* pointer;  // null for local memory of `size` bytes
};

// 0 when the kernel was enqueued, 1 when the kernel, arguments, dimension or global size
// is missing, or setting an argument or enqueuing failed (nothing is enqueued then).
int RunKernel(const cl::Kernel* kernel, const KernelArgument* arguments, int count, cl_uint dimension,
              const std::size_t* global, const std::size_t* local);
// RunKernel on the state's kernel of that id (one dimension; local 0 lets the runtime
// choose). An id not below the kernel count prints "ERROR: Invalid kernelId" to standard
// output and launches nothing (1).
int LaunchKernel(unsigned id, const std::vector<KernelArgument>& arguments, std::size_t global, std::size_t local);

}  // namespace quarra
