#pragma once
// The engine's logger. Every engine module logs through QLOG_* so lines carry the
// source location and function name. Until the engine sets up its log file the
// lines go to standard error through a console logger of the library's own; nothing
// reaches spdlog's default logger (which belongs to the host).
#include <memory>
#include <spdlog/spdlog.h>

namespace quarra::log {

// The current engine logger; never null.
std::shared_ptr<spdlog::logger> Get();
// Installs the engine logger (null restores the console one).
void Set(std::shared_ptr<spdlog::logger> logger);

}  // namespace quarra::log

#define QLOG_TRACE(...) SPDLOG_LOGGER_TRACE(::quarra::log::Get(), __VA_ARGS__)
#define QLOG_DEBUG(...) SPDLOG_LOGGER_DEBUG(::quarra::log::Get(), __VA_ARGS__)
#define QLOG_INFO(...) SPDLOG_LOGGER_INFO(::quarra::log::Get(), __VA_ARGS__)
#define QLOG_WARN(...) SPDLOG_LOGGER_WARN(::quarra::log::Get(), __VA_ARGS__)
#define QLOG_ERROR(...) SPDLOG_LOGGER_ERROR(::quarra::log::Get(), __VA_ARGS__)
#define QLOG_CRITICAL(...) SPDLOG_LOGGER_CRITICAL(::quarra::log::Get(), __VA_ARGS__)

// An error line attributed to `function` (a qualified name) rather than to the code
// that noticed the failure: helpers shared by several operations name their caller.
#define QLOG_ERROR_IN(function, text)                                                 \
  ::quarra::log::Get()->log(::spdlog::source_loc{__FILE__, __LINE__, function},      \
                            ::spdlog::level::err, text)
