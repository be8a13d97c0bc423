#include "engine/imaging/gpu/CudaRuntime.h"

#if ODONTEX_WITH_CUDA
#include <cuda_runtime_api.h>

#include "engine/imaging/enhancement/cuda/CUDALaunch.h"
#endif

namespace quarra {
namespace {

#if ODONTEX_WITH_CUDA

class DeviceRuntime final : public CudaRuntime {
 public:
  int GetDeviceCount(int& count) override { return cudaGetDeviceCount(&count); }
  int SetDevice(int device) override { return cudaSetDevice(device); }

  int GetDeviceProperties(int device, CudaDeviceProperties& out) override {
    cudaDeviceProp p{};
    const cudaError_t error = cudaGetDeviceProperties(&p, device);
    if (error != cudaSuccess) return error;
    out.name = p.name;
    out.major = p.major;
    out.minor = p.minor;
    out.totalGlobalMem = p.totalGlobalMem;
    out.l2CacheSize = p.l2CacheSize;
    out.sharedMemPerBlock = p.sharedMemPerBlock;
    out.warpSize = p.warpSize;
    out.maxThreadsPerBlock = p.maxThreadsPerBlock;
    for (int i = 0; i < 3; ++i) {
      out.maxThreadsDim[i] = p.maxThreadsDim[i];
      out.maxGridSize[i] = p.maxGridSize[i];
    }
    out.canMapHostMemory = p.canMapHostMemory != 0;
    out.concurrentKernels = p.concurrentKernels != 0;
    out.asyncEngineCount = p.asyncEngineCount;
    return cudaSuccess;
  }

  int DriverGetVersion(int& version) override { return cudaDriverGetVersion(&version); }
  int RuntimeGetVersion(int& version) override { return cudaRuntimeGetVersion(&version); }
  int EnableHostMapping() override { return cudaSetDeviceFlags(cudaDeviceMapHost); }

  int VectorAdd(const float* a, const float* b, float* c, int n) override {
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    void* da = nullptr;
    void* db = nullptr;
    void* dc = nullptr;
    cudaError_t error = cudaMalloc(&da, bytes);
    if (error == cudaSuccess) error = cudaMalloc(&db, bytes);
    if (error == cudaSuccess) error = cudaMalloc(&dc, bytes);
    if (error == cudaSuccess) error = cudaMemcpy(da, a, bytes, cudaMemcpyHostToDevice);
    if (error == cudaSuccess) error = cudaMemcpy(db, b, bytes, cudaMemcpyHostToDevice);
    if (error == cudaSuccess)
      error = cuda::LaunchVectorAdd(static_cast<float*>(da), static_cast<float*>(db), static_cast<float*>(dc), n);
    if (error == cudaSuccess) error = cudaMemcpy(c, dc, bytes, cudaMemcpyDeviceToHost);
    if (error == cudaSuccess) error = cudaGetLastError();
    cudaFree(da);
    cudaFree(db);
    cudaFree(dc);
    return error;
  }

  std::string ErrorString(int error) override { return cudaGetErrorString(static_cast<cudaError_t>(error)); }
};

#else

// Without CUDA in the build every call fails, so selection finds no device.
class AbsentRuntime final : public CudaRuntime {
 public:
  static constexpr int kNotBuilt = -1;
  int GetDeviceCount(int&) override { return kNotBuilt; }
  int SetDevice(int) override { return kNotBuilt; }
  int GetDeviceProperties(int, CudaDeviceProperties&) override { return kNotBuilt; }
  int DriverGetVersion(int&) override { return kNotBuilt; }
  int RuntimeGetVersion(int&) override { return kNotBuilt; }
  int EnableHostMapping() override { return kNotBuilt; }
  int VectorAdd(const float*, const float*, float*, int) override { return kNotBuilt; }
  std::string ErrorString(int) override { return "the library was built without CUDA"; }
};

#endif

}  // namespace

CudaRuntime& SystemCudaRuntime() {
#if ODONTEX_WITH_CUDA
  static DeviceRuntime runtime;
#else
  static AbsentRuntime runtime;
#endif
  return runtime;
}

}  // namespace quarra
