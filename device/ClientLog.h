// The client's own loggers: a console logger until Init, then the rotating log file.
// Neither is registered with the logging library nor made its default: the host's
// loggers stay untouched.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

namespace RV {

// <common documents>/Corvane/Talvex/log/talvex_net.log
std::filesystem::path client_log_path();

std::shared_ptr<spdlog::logger> make_console_logger();
// Throws spdlog::spdlog_ex when the file cannot be opened.
std::shared_ptr<spdlog::logger> make_file_logger(const std::filesystem::path& file);

}  // namespace RV

// Logs at level info with the statement's source line (the "%5#" field).
#define RV_LOG(owner, ...) SPDLOG_LOGGER_CALL((owner).logger(), spdlog::level::info, __VA_ARGS__)
