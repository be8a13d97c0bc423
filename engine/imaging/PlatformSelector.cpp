/*
 * Assigns a device to a task type: the first lookup fills the map under a once-flag, and later
 * lookups only read it.
 */
#include "engine/imaging/PlatformSelector.h"

#include "engine/core/Log.h"

namespace quarra {

PlatformDevice PlatformSelector::GetPlatformDevice(TaskType task) {
  std::call_once(distributed_, [this] { DistributeAllToCpu(); });
  const auto found = devices_.find(task);
  if (found == devices_.end()) {
    QLOG_ERROR("Unexpected task type: {}", static_cast<int>(task));
    return {};
  }
  return found->second;
}

void PlatformSelector::DistributeAllToCpu() {
  QLOG_INFO("Distribute all tasks to CPU");
  // Index 0 goes with every CPU entry; a task type left out here would reach the error path.
  for (TaskType task : {TaskType::ImageProcessing, TaskType::MeshExtraction, TaskType::PeaksDetecting})
    devices_.emplace(task, PlatformDevice{PlatformVendor::CPU, 0});
}

}  // namespace quarra
