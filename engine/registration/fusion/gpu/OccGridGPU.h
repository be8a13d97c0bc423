#pragma once
// The device variant of the occupancy grid: its voxels are dense accumulation buffers
// on an OpenCL device (per voxel the value x confidence and confidence sums, and the
// three colour x confidence sums) instead of run-length columns. The host side only
// brings the device sums back into the columns and cell lists; the device passes
// (point integration, pyramid marching cubes, vertex id sort) are the programs of
// OccGridPrograms.h, enqueued by whoever owns the device buffers.
#include <cstdint>

#include "engine/imaging/gpu/OpenCLAccelerator.h"
#include "engine/registration/fusion/OccGridBase.h"

namespace quarra {

class OccGridGPU : public OccGridBase {
 public:
  // The command queue comes from `accelerator`'s mesh extraction task.
  explicit OccGridGPU(OpenCLAccelerator& accelerator = OpenCLAccelerator::Instance());
  ~OccGridGPU() override;

  void SetParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                     std::int32_t nSmooth) override;
  // Points reach the device buffers through the integration kernel and the surface
  // comes from the device pyramid: the host grid neither integrates nor polygonises.
  void ExtractSurface(Mesh& out) override;
  void Integrate(const Point* points, std::int32_t count) override;

  // The device sums: 2 int32 per voxel and 3 uint32 per voxel, voxel (x, y, z) at
  // z nx ny + y nx + x. Not owned by anyone else once attached.
  void AttachDeviceBuffers(const cl::Buffer& valueAndConfs, const cl::Buffer& colors);
  const cl::Buffer& DeviceValueAndConfs() const { return valueAndConfs_; }
  const cl::Buffer& DeviceColors() const { return colors_; }
  // The band and geometry values the integration kernel takes, in its argument order.
  struct KernelBand {
    float unitInv, lengthFront, lengthBack;
    std::int32_t nSmooth;
    float rampHalfWidth, rampHalfWidthInv, extraFrontInv, extraBackInv;
  };
  KernelBand GetKernelBand() const {
    return {unitInv_, lengthFront_, lengthBack_, nSmooth_, rampHalfWidth_, rampHalfWidthInv_, extraFrontInv_, extraBackInv_};
  }
  void SetNeedsSync(bool needsSync) { needsSync_ = needsSync; }
  bool NeedsSync() const { return needsSync_; }

  // When needsSync is set: BuildScanlineGrid, then every cube with valid corners on
  // both sides of the surface goes into the cell list of the thread that found it.
  // The flag is left as it is.
  void Sync();
  // Reads both device buffers back and merges every observed voxel into its column.
  // A failed OpenCL call, or host arrays that cannot be had, is logged and leaves the
  // columns as they were.
  void BuildScanlineGrid();

 private:
  OpenCLAccelerator& accelerator_;
  bool needsSync_ = false;
  cl::Buffer valueAndConfs_;
  cl::Buffer colors_;
};

}  // namespace quarra
