#include "engine/core/util/Log.h"

#include <atomic>

namespace quarra::log {
namespace {

std::shared_ptr<spdlog::logger> MakeSilent() {
  // No sinks: formatting is skipped and nothing is written.
  auto logger = std::make_shared<spdlog::logger>("odontex-silent");
  logger->set_level(spdlog::level::off);
  return logger;
}

std::atomic<std::shared_ptr<spdlog::logger>>& Current() {
  static std::atomic<std::shared_ptr<spdlog::logger>> current{MakeSilent()};
  return current;
}

}  // namespace

std::shared_ptr<spdlog::logger> Get() { return Current().load(); }

void Set(std::shared_ptr<spdlog::logger> logger) {
  Current().store(logger ? std::move(logger) : MakeSilent());
}

}  // namespace quarra::log
