#include "engine/reconstruction/driver/SurfaceReconstruction.h"

#include <mutex>

#include "engine/core/util/Log.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {

namespace {

// One reconstruction at a time may use the device; the CPU reconstruction has its own
// lock, so a GPU run and a CPU run of two catalogs may overlap.
std::mutex& GpuReconstructionMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& CpuReconstructionMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::int32_t ReconstructSurface(const int* threadCount, const MeshingPoints& points,
                                const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions,
                                Mesh& mesh, const GpuAttemptHook& beforeGpuRun) {
  const bool useCpu = !regions.empty() || !parameters.isGPUPoisson;
  bool gpuOk = false;
  if (!useCpu && !IsRefineStopRequested(__FILE__, __LINE__)) {
    std::int32_t result = 0;
    {
      std::lock_guard<std::mutex> lock(GpuReconstructionMutex());
      // The object and with it every OpenCL object is gone before the lock is.
      std::shared_ptr<PoissonBasedMeshReconGPU> gpu = CreatePoissonGPU();
      if (beforeGpuRun) beforeGpuRun(*gpu);
      result = gpu->Run(points, parameters.resolution, mesh);
    }
    gpuOk = result == 1;
    if (!gpuOk && !IsRefineStopRequested(__FILE__, __LINE__))
      QLOG_WARN("GPU reconstruction gave {}, reconstructing on the CPU", result);
  }
  if (IsRefineStopRequested(__FILE__, __LINE__)) {
    QLOG_INFO("surface reconstruction stopped");
    return 4;
  }
  if (gpuOk) return 1;
  if (!regions.empty())
    QLOG_INFO("reconstructing on the CPU: {} regions of interest", regions.size());
  else if (!parameters.isGPUPoisson)
    QLOG_INFO("reconstructing on the CPU: GPU reconstruction is off");
  std::lock_guard<std::mutex> lock(CpuReconstructionMutex());
  return poisson::PoissonMeshReconCPU(threadCount, points, parameters.resolution, mesh,
                                      regions.empty() ? nullptr : &regions, parameters.roiResolution)
             ? 1
             : 0;
}

}  // namespace quarra
