#pragma once
// Where the platform layer's own log lines go. A library that uses platform/ installs
// its logger here (the engine does so when it sets up its log file); until then the
// lines are dropped. The host's default logger is never used.
#include <memory>
#include <utility>

#include <spdlog/spdlog.h>

namespace odx::platform {

// Null drops the lines from now on.
void SetLogger(std::shared_ptr<spdlog::logger> logger);
// The installed logger, or null.
std::shared_ptr<spdlog::logger> Logger();

template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
  if (auto logger = Logger()) logger->info(format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
  if (auto logger = Logger()) logger->error(format, std::forward<Args>(args)...);
}

}  // namespace odx::platform
