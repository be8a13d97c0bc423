#pragma once
// The few CUDA runtime calls that device selection needs, behind an interface, so
// that selection can be run against a table of devices where there is no GPU. Every
// call returns the runtime's error code, 0 for success.
#include <cstddef>
#include <string>

namespace quarra {

// What selection reads and logs of one device.
struct CudaDeviceProperties {
  std::string name;
  int major = 0;  // compute capability
  int minor = 0;
  std::size_t totalGlobalMem = 0;  // bytes
  int l2CacheSize = 0;             // bytes
  std::size_t sharedMemPerBlock = 0;
  int warpSize = 0;
  int maxThreadsPerBlock = 0;
  int maxThreadsDim[3] = {0, 0, 0};
  int maxGridSize[3] = {0, 0, 0};
  bool canMapHostMemory = false;
  bool concurrentKernels = false;
  int asyncEngineCount = 0;
};

class CudaRuntime {
 public:
  virtual ~CudaRuntime() = default;
  // Leaves `count` as it is on error.
  virtual int GetDeviceCount(int& count) = 0;
  // Makes the device current for this thread.
  virtual int SetDevice(int device) = 0;
  virtual int GetDeviceProperties(int device, CudaDeviceProperties& properties) = 0;
  // Versions as 1000 * major + 10 * minor.
  virtual int DriverGetVersion(int& version) = 0;
  virtual int RuntimeGetVersion(int& version) = 0;
  // Lets the current device map page-locked host memory.
  virtual int EnableHostMapping() = 0;
  // c = a + b on the current device for n elements: device arrays, copies both ways,
  // one launch; the error is the first the runtime reports.
  virtual int VectorAdd(const float* a, const float* b, float* c, int n) = 0;
  virtual std::string ErrorString(int error) = 0;
};

// The CUDA runtime of this process. Built without CUDA, it answers every call with
// an error that says so.
CudaRuntime& SystemCudaRuntime();

}  // namespace quarra
