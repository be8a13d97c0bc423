/*
 * Registers the OpenCL sources of the device grid during static initialisation and lists each
 * program with its kernels, so the names in the list must match the registered names and the
 * kernel functions in the sources.
 */
#include "engine/registration/fusion/gpu/OccGridPrograms.h"

#include "engine/imaging/gpu/OpenCLAccelerator.h"

namespace quarra {
namespace {

bool RegisterOccGridPrograms() {
  auto& accelerator = OpenCLAccelerator::Instance();
  accelerator.RegisterProgram(TaskType::MeshExtraction, "PrepareVoxels", {occ_grid_programs::kPrepareVoxelsSource},
                              kOccGridProgramOptions);
  // The strings are compiled as one program in this order, so the kernels can use what the header
  // and tables declare.
  accelerator.RegisterProgram(TaskType::MeshExtraction, "MarchingCube",
                              {occ_grid_programs::kMarchingCubeHeader, occ_grid_programs::MarchingCubeTables().c_str(),
                               occ_grid_programs::kMarchingCubeKernels},
                              kOccGridProgramOptions);
  accelerator.RegisterProgram(TaskType::MeshExtraction, "BitonicSort", {occ_grid_programs::kBitonicSortSource},
                              kOccGridProgramOptions);
  return true;
}

// Initialising this constant is what runs the registration.
const bool kRegistered = RegisterOccGridPrograms();

}  // namespace

const std::vector<OccGridProgram>& OccGridPrograms() {
  (void)kRegistered;
  // Built on the first call and kept until exit, so callers may hold the reference.
  static const std::vector<OccGridProgram> programs = {
      {"PrepareVoxels", {"AddPoints", "PrepareVoxelTextures"}},
      {"MarchingCube", {"ClassifyCubes", "ConstructHPLevel", "AlignToPow2N", "UpdateIndex", "TraverseHP", "TraverseHP2"}},
      {"BitonicSort",
       {"BitonicSortInit", "BitonicSortStageZero", "BitonicSortStageN", "BitonicSortMerge", "BitonicSortMergeLast"}},
  };
  return programs;
}

}  // namespace quarra
