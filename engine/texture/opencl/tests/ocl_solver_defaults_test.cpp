// Without the solver's setting nothing is set up; with it, but without the setting that
// admits CPU devices, a machine whose only OpenCL device is a CPU gives the solver no
// device. Either way every solve stays on the CPU.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/texture/opencl/OclSolverState.h"

namespace quarra {
namespace {

TEST(OclSolverDefaults, StaysNotReady) {
  unsetenv(PlatformSelector::kAdmitCpuVariable);
  unsetenv(kOclSolverVariable);
  EXPECT_FALSE(IsOclSolverReady());
  EXPECT_FALSE(OclState().context());
  EXPECT_EQ(OclState().kernelCount, 0u);

  std::vector<cl::Platform> platforms;
  cl::Platform::get(&platforms);
  std::size_t gpus = 0;
  for (const cl::Platform& p : platforms) {
    std::vector<cl::Device> devices;
    try {
      p.getDevices(CL_DEVICE_TYPE_GPU, &devices);
    } catch (const cl::Error&) {
      // CL_DEVICE_NOT_FOUND
    }
    gpus += devices.size();
  }
  if (gpus > 0) GTEST_SKIP() << "this machine has a GPU";
  setenv(kOclSolverVariable, "1", 1);
  EXPECT_FALSE(IsOclSolverReady());
  EXPECT_FALSE(OclState().context());
}

}  // namespace
}  // namespace quarra
