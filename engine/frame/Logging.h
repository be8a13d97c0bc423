#pragma once
// The engine's log file: one asynchronous, size-rotating logger named "logger",
// set up once per process and installed as the engine logger (engine/core/Log.h).
#include <cstddef>
#include <filesystem>
#include <string>

#include <spdlog/common.h>

namespace quarra {

struct LogFileLimits {
  std::size_t maxSize = 10 * 1024 * 1024;  // bytes before the file rotates
  std::size_t maxFiles = 30;               // older files kept beside the current one
};

// "%D %H:%M:%S.%e, %5t, %L, %v"
extern const char* const kLogPattern;

// Opens the log file and writes the "NEW INSTANCE" banner. A second call in the same
// process does nothing and returns true. False when the file cannot be opened.
bool SetupLogging(const std::filesystem::path& file, LogFileLimits limits = {});
// True once SetupLogging has succeeded in this process.
bool IsLoggingSetUp();
// Banner marking a new engine instance; nothing when the title is empty.
void WriteBanner(const std::string& title, const std::string& subtitle);
// The banner's text (lines end with CR LF).
std::string BannerText(const std::string& title, const std::string& subtitle);
// Logs the text without the line prefix (date, thread, level).
void LogRaw(spdlog::level::level_enum level, const std::string& text);

// Tests only: drains and drops the logger so the next SetupLogging starts afresh.
void ShutdownLoggingForTesting();

}  // namespace quarra
