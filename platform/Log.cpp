#include "platform/Log.h"

#include <atomic>

namespace odx::platform {
namespace {

std::shared_ptr<spdlog::logger> MakeSilent() {
  auto logger = std::make_shared<spdlog::logger>("platform-silent");
  logger->set_level(spdlog::level::off);
  return logger;
}

std::atomic<std::shared_ptr<spdlog::logger>>& Current() {
  static std::atomic<std::shared_ptr<spdlog::logger>> current{MakeSilent()};
  return current;
}

}  // namespace

std::shared_ptr<spdlog::logger> Logger() { return Current().load(); }

void SetLogger(std::shared_ptr<spdlog::logger> logger) {
  Current().store(logger ? std::move(logger) : MakeSilent());
}

}  // namespace odx::platform
