#include "platform/Log.h"

#include <mutex>

namespace odx::platform {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
};

Installed& Slot() {
  static Installed slot;
  return slot;
}

}  // namespace

void SetLogger(std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard lock(Slot().mutex);
  Slot().logger = std::move(logger);
}

std::shared_ptr<spdlog::logger> Logger() {
  std::lock_guard lock(Slot().mutex);
  return Slot().logger;
}

}  // namespace odx::platform
