/*
 * Selects the first CUDA device that passes all checks and remembers the outcome. Init runs Select
 * once per state and then returns the stored answer. Select sets the environment, then takes the
 * devices in index order through SetDevice, the property query, the driver version check and
 * SanityCheckDevice. The CUDA calls go through the state's runtime_, and the sanity check relies
 * on SetDevice having made the candidate current.
 */
#include "engine/imaging/gpu/CUDAAccelerator.h"

#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "engine/core/util/Log.h"
#include "platform/Os.h"

namespace quarra {
namespace {

constexpr int kRequiredMajor = 12;
constexpr int kSanityElements = 512;
constexpr float kSanityTolerance = 1e-5f;

// CUDA packs a version as 1000 * major + 10 * minor: 12040 gives major 12 here and minor 4 below.
int Major(int version) { return version / 1000; }
int Minor(int version) { return (version % 100) / 10; }

}  // namespace

CUDAAccelerator& CUDAAccelerator::Instance() {
  // Built on the first call and shared by all later ones.
  static CUDAAccelerator state(SystemCudaRuntime());
  return state;
}

bool CUDAAccelerator::Init(CUDAAccelerator& state) {
  if (!state.initialised_) {
    // Set before the outcome is known, so a failed selection is final too: the next Init returns
    // false without touching the runtime.
    state.initialised_ = true;
    state.selected_ = Select(state) ? 1 : 0;
  }
  return state.selected_ != 0;
}

bool CUDAAccelerator::Select(CUDAAccelerator& state) {
  CudaRuntime& rt = state.runtime_;
  // The runtime reads these when it starts: they have to be in place before the
  // first call into it.
  os::SetEnvironment("CUDA_DEVICE_MAX_CONNECTIONS", "32");
  os::SetEnvironment("CUDA_LAUNCH_BLOCKING", "0");

  // The runtime leaves the count as it is when it fails.
  int count = 0;
  if (const int error = rt.GetDeviceCount(count); error != 0) {
    QLOG_ERROR("Failed to get cuda devices, err = {}", rt.ErrorString(error));
    return false;
  }
  if (count <= 0) {
    QLOG_ERROR("Get no devices for CUDA");
    return false;
  }
  QLOG_INFO("Devices detected for CUDA: {}", count);

  for (int d = 0; d < count; ++d) {
    CudaDeviceProperties p;
    int error = rt.SetDevice(d);
    // The properties are read only if SetDevice succeeded, so error keeps the first failure for
    // the log.
    if (error == 0) error = rt.GetDeviceProperties(d, p);
    if (error != 0) {
      QLOG_WARN("Device [{}] cannot be used, err = {}", d, rt.ErrorString(error));
      continue;
    }
    QLOG_INFO("Device [{}]: {}", d, p.name);
    int driver = 0;
    int runtime = 0;
    // A failed query counts as version 0. For the driver that means the device is skipped; for the
    // runtime it only shows as 0.0 in the log.
    if (rt.DriverGetVersion(driver) != 0) driver = 0;
    if (rt.RuntimeGetVersion(runtime) != 0) runtime = 0;
    if (Major(driver) < kRequiredMajor) {
      QLOG_WARN("Device [{}] doesn't support CUDA 12, skip this device", d);
      continue;
    }
    if (!SanityCheckDevice(state)) {
      QLOG_WARN("Device [{}] sanity test fail", d);
      continue;
    }
    QLOG_INFO("Device [{}] supports CUDA 12, select this device", d);
    QLOG_INFO("  CUDA Driver Version: {}.{}", Major(driver), Minor(driver));
    QLOG_INFO("  CUDA Runtime Version: {}.{}", Major(runtime), Minor(runtime));
    QLOG_INFO("  CUDA Capability version number: {}.{}", p.major, p.minor);
    QLOG_INFO("  Total amount of global memory: {} MBytes", static_cast<float>(p.totalGlobalMem) / 1048576.0f);
    QLOG_INFO("  L2 cache size: {} MBytes", static_cast<float>(p.l2CacheSize) / 1048576.0f);
    QLOG_INFO("  Shared memory per block: {} KB", p.sharedMemPerBlock / 1024);
    QLOG_INFO("  Warp size: {}", p.warpSize);
    QLOG_INFO("  Max thread per block: {}", p.maxThreadsPerBlock);
    QLOG_INFO("  Thread dimension limits: {} x {} x {}", p.maxThreadsDim[0], p.maxThreadsDim[1], p.maxThreadsDim[2]);
    QLOG_INFO("  Max grid size: {} x {} x {}", p.maxGridSize[0], p.maxGridSize[1], p.maxGridSize[2]);
    QLOG_INFO("  Support mapping host memory: {}", p.canMapHostMemory ? 1 : 0);
    QLOG_INFO("  Concurrent kernels: {}", p.concurrentKernels ? 1 : 0);
    QLOG_INFO("  Async engines: {}", p.asyncEngineCount);
    // Zero copy is optional: if the mapping cannot be enabled, the error is logged and the device
    // is still selected, with zeroCopy_ left as it was.
    if (p.canMapHostMemory) {
      if (const int e = rt.EnableHostMapping(); e != 0) {
        QLOG_ERROR("Failed to set host mapping flags, err = {}", rt.ErrorString(e));
      } else {
        QLOG_INFO("CUDA: successfully enable zero copy memory");
        state.zeroCopy_ = 1;
      }
    }
    // Leaves the chosen device current; devices with a higher index are not tried.
    return true;
  }
  return false;
}

// Adds two random vectors on the current device and compares the sums with the host's. A device
// that reports success but computes wrongly is rejected as well.
bool CUDAAccelerator::SanityCheckDevice(CUDAAccelerator& state) {
  std::vector<float> a, b, c;
  try {
    a.resize(kSanityElements);
    b.resize(kSanityElements);
    c.resize(kSanityElements);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("Failed to allocate host vectors");
    return false;
  }
  std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<int> value(0, 32767);
  for (int i = 0; i < kSanityElements; ++i) {
    // Scales to 0..1, so a sum is at most 2 and float rounding, around 1e-7, stays far below the
    // tolerance of 1e-5.
    a[i] = static_cast<float>(value(random)) / 32767.0f;
    b[i] = static_cast<float>(value(random)) / 32767.0f;
  }
  if (const int error = state.runtime_.VectorAdd(a.data(), b.data(), c.data(), kSanityElements); error != 0) {
    QLOG_ERROR("CUDA sanity test fail: {}", state.runtime_.ErrorString(error));
    return false;
  }
  for (int i = 0; i < kSanityElements; ++i) {
    // Written as a negated <= so that a NaN from the device fails: a NaN compares false, and a
    // plain > test would let it pass.
    if (!(std::fabs(a[i] + b[i] - c[i]) <= kSanityTolerance)) {
      QLOG_ERROR("CUDA sanity test result verification failed at element {}", i);
      return false;
    }
  }
  return true;
}

}  // namespace quarra
