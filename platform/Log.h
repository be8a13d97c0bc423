#pragma once
// Where the platform layer's own log lines go. A library that uses platform/ installs
// its logger here (the engine does so when it sets up its log file); until then the
// lines are dropped. The host's default logger is never used.
#include <memory>
#include <spdlog/spdlog.h>

namespace odx::platform {

// Never null.
std::shared_ptr<spdlog::logger> Logger();
// Null restores the sink-less logger.
void SetLogger(std::shared_ptr<spdlog::logger> logger);

}  // namespace odx::platform
