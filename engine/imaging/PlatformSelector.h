#pragma once
// Which device serves each kind of GPU work of the library. This form knows no GPU:
// every task type is given to the CPU, which keeps the back-end choice and the peak
// detector's set-up on their CPU paths.
#include <cstdint>
#include <map>
#include <mutex>

#include "engine/core/Singleton.h"

namespace quarra {

enum class TaskType : int { ImageProcessing = 0, MeshExtraction = 1, PeaksDetecting = 2 };

enum class PlatformVendor : int { Unknown = 0, CPU = 1, NVIDIA = 2, AMD = 3, Intel = 4 };

// The answer for one task type. A CPU assignment has vendor CPU; the empty answer
// (task not distributed) has vendor Unknown, which callers treat like the CPU.
struct PlatformDevice {
  PlatformVendor vendor = PlatformVendor::Unknown;
  std::uint8_t deviceIndex = 0;
};

class PlatformSelector : public utilities::Singleton<PlatformSelector> {
 public:
  // Distributes the task types once per process, then answers from that
  // distribution; an unknown task type is logged and gets the empty answer.
  PlatformDevice GetPlatformDevice(TaskType task);

 private:
  friend class utilities::Singleton<PlatformSelector>;
  PlatformSelector() = default;
  void DistributeAllToCpu();

  std::once_flag distributed_;
  std::map<TaskType, PlatformDevice> devices_;
};

}  // namespace quarra
