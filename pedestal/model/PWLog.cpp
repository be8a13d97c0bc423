#include "pedestal/model/PWLog.h"

#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>

namespace {
std::mutex gLoggerMutex;
std::shared_ptr<spdlog::logger> gLogger;
}  // namespace

std::shared_ptr<spdlog::logger> PWLogger()
{
    std::lock_guard lock(gLoggerMutex);
    if (!gLogger) {
        // Not registered with spdlog: the host's registry and default logger stay untouched.
        gLogger = std::make_shared<spdlog::logger>(
            "plinthwright", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    return gLogger;
}

void SetPWLogger(std::shared_ptr<spdlog::logger> logger)
{
    std::lock_guard lock(gLoggerMutex);
    gLogger = std::move(logger);
}
