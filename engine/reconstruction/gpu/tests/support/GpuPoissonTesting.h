#pragma once
// Shared by the GPU reconstruction's device tests: the CPU runtime admitted before the
// first device choice, and whole device buffers read back to the host.
#include <cstdlib>
#include <vector>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"

namespace quarra::gpupoisson::testing {

inline bool AdmitCpuRuntime() { return setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0; }

template <typename T>
std::vector<T> Read(PoissonBasedMeshReconGPU::Pimpl& p, const cl::Buffer& buffer) {
  std::vector<T> out(buffer.getInfo<CL_MEM_SIZE>() / sizeof(T));
  if (!out.empty()) p.queue.enqueueReadBuffer(buffer, CL_TRUE, 0, out.size() * sizeof(T), out.data());
  return out;
}

}  // namespace quarra::gpupoisson::testing
