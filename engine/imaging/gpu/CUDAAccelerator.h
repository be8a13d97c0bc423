#pragma once
// Decides once per process whether CUDA can be used: sets the runtime's environment,
// walks the devices, skips those whose driver is older than CUDA 12 or that fail a
// small computation, makes the first good one current and switches on zero-copy
// memory where it can map host memory.
#include <cstdint>

#include "engine/imaging/gpu/CudaRuntime.h"

namespace quarra {

class CUDAAccelerator {
 public:
  // State of its own over `runtime` (the process uses Instance()).
  explicit CUDAAccelerator(CudaRuntime& runtime) : runtime_(runtime) {}
  CUDAAccelerator(const CUDAAccelerator&) = delete;
  CUDAAccelerator& operator=(const CUDAAccelerator&) = delete;

  // The process-wide state over the CUDA runtime, created on first use.
  static CUDAAccelerator& Instance();

  // The first call selects a device and keeps the outcome; later calls return it
  // without touching the runtime.
  static bool Init(CUDAAccelerator& state);
  // Adds two random vectors of 512 floats on the current device and checks the sums.
  static bool SanityCheckDevice(CUDAAccelerator& state);
  static bool ZeroCopyEnabled(const CUDAAccelerator& state = Instance()) { return state.zeroCopy_ != 0; }

 private:
  static bool Select(CUDAAccelerator& state);

  CudaRuntime& runtime_;
  std::uint8_t selected_ = 0;
  bool initialised_ = false;
  std::uint8_t zeroCopy_ = 0;
};

}  // namespace quarra
