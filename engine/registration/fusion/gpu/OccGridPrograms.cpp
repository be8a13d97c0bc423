#include "engine/registration/fusion/gpu/OccGridPrograms.h"

#include "engine/imaging/gpu/OpenCLAccelerator.h"

namespace quarra {
namespace {

bool RegisterOccGridPrograms() {
  auto& accelerator = OpenCLAccelerator::Instance();
  accelerator.RegisterProgram(TaskType::MeshExtraction, "PrepareVoxels", {occ_grid_programs::kPrepareVoxelsSource},
                              kOccGridProgramOptions);
  return true;
}

const bool kRegistered = RegisterOccGridPrograms();

}  // namespace

const std::vector<OccGridProgram>& OccGridPrograms() {
  (void)kRegistered;
  static const std::vector<OccGridProgram> programs = {
      {"PrepareVoxels", {"AddPoints", "PrepareVoxelTextures"}},
  };
  return programs;
}

}  // namespace quarra
