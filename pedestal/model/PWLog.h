#pragma once
#include <memory>

#include <spdlog/logger.h>

// The pedestal program's own logger. Until the application installs its file
// logger, lines go to standard error under the name "plinthwright".
std::shared_ptr<spdlog::logger> PWLogger();
void SetPWLogger(std::shared_ptr<spdlog::logger> logger);
