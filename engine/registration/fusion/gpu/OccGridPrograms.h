#pragma once
// The OpenCL programs of the device occupancy grid, registered with the accelerator
// under the mesh extraction task while the library loads. Nothing in the engine
// enqueues them: the task's device must be had first, and builds that only find the
// CPU device give that task no context.
#include <cstdint>
#include <string>
#include <vector>

namespace quarra {

// The build options every one of these programs is registered with.
inline constexpr const char* kOccGridProgramOptions = "-cl-fast-relaxed-math -D cl_khr_3d_image_writes=1";

// One registered program: its name and the kernels it must hold.
struct OccGridProgram {
  const char* name;
  std::vector<const char*> kernels;
};
// The programs in the order they are registered. Calling it also makes sure the
// registration unit is linked into a program that uses the grid.
const std::vector<OccGridProgram>& OccGridPrograms();

// The integration kernel's point record, 48 bytes.
struct DevicePoint {
  float px, py, pz;
  float nx, ny, nz;
  float c2x = 0.0f, c2y = 0.0f, c2z = 0.0f;  // not read
  std::uint8_t cx, cy, cz;
  std::uint8_t scanlineId = 0;               // not read
  float q;                                   // 0: the point is ignored
  std::int32_t i = 0;                        // not read
};
static_assert(sizeof(DevicePoint) == 48, "the device reads 48-byte point records");

namespace occ_grid_programs {
extern const char* const kPrepareVoxelsSource;
extern const char* const kMarchingCubeHeader;
extern const char* const kMarchingCubeKernels;
extern const char* const kBitonicSortSource;
// The case and edge tables of the pyramid marching cubes, as program text.
const std::string& MarchingCubeTables();
}  // namespace occ_grid_programs

}  // namespace quarra
