#include "engine/core/util/Log.h"

#include <atomic>

#include <spdlog/sinks/stdout_sinks.h>

namespace quarra::log {
namespace {

// A host's first call may fail before any log file exists (a version mismatch, a
// missing root): its lines still have to be seen somewhere, so they go to standard
// error through a logger of the library's own, never through spdlog's default one.
std::shared_ptr<spdlog::logger> MakeConsole() {
  auto logger = std::make_shared<spdlog::logger>("odontex-console", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("%D %H:%M:%S.%e, %5t, %L, %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

std::atomic<std::shared_ptr<spdlog::logger>>& Current() {
  static std::atomic<std::shared_ptr<spdlog::logger>> current{MakeConsole()};
  return current;
}

}  // namespace

std::shared_ptr<spdlog::logger> Get() { return Current().load(); }

void Set(std::shared_ptr<spdlog::logger> logger) {
  Current().store(logger ? std::move(logger) : MakeConsole());
}

}  // namespace quarra::log
