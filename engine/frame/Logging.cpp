#include "engine/frame/Logging.h"

#include <memory>
#include <mutex>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/formatter.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "engine/core/util/Log.h"
#include "platform/Log.h"

namespace quarra {

const char* const kLogPattern = "%D %H:%M:%S.%e, %5t, %L, %v";

namespace {

// Marks a message as raw. The async worker formats a message only when it writes it,
// so switching the sink's pattern around a queued banner would race with it; instead
// the formatter itself recognises raw messages by this tag and writes only their text.
const char kRawTag[] = "quarra::LogRaw";

class LineFormatter final : public spdlog::formatter {
 public:
  LineFormatter()
      : standard_(std::make_unique<spdlog::pattern_formatter>(kLogPattern)),
        raw_(std::make_unique<spdlog::pattern_formatter>("%v")) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    (msg.source.funcname == kRawTag ? raw_ : standard_)->format(msg, dest);
  }

  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }

 private:
  std::unique_ptr<spdlog::formatter> standard_;
  std::unique_ptr<spdlog::formatter> raw_;
};

struct LoggingState {
  std::mutex mutex;
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

LoggingState& State() {
  static LoggingState state;
  return state;
}

void LogRawTo(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& text) {
  if (!logger.should_log(level)) return;
  logger.log(spdlog::source_loc{__FILE__, __LINE__, kRawTag}, level, spdlog::string_view_t(text));
}

}  // namespace

std::string BannerText(const std::string& title, const std::string& subtitle) {
  const std::size_t width = title.size() + subtitle.size();
  // Callers keep the titles short; a longer pair simply gets no trailing rule.
  const std::size_t rule = width <= 55 ? 55 - width : 0;
  std::string text = "\r\n\r\n";
  text += std::string(30, ' ') + std::string(width + 14, '_') + "\r\n";
  text += std::string(28, ' ');
  if (subtitle.empty()) {
    text += " _/ =====[" + title + "]===== \\";
  } else {
    text += " _/ ==[" + subtitle + "]====[" + title + "]== \\";
  }
  text += std::string(rule, '_') + "\r\n\r\n";
  return text;
}

bool SetupLogging(const std::filesystem::path& file, LogFileLimits limits) {
  LoggingState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.logger) return true;
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> sink;
  try {
    sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), limits.maxSize, limits.maxFiles,
                                                                  false);
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
  sink->set_level(spdlog::level::info);
  sink->set_formatter(std::make_unique<LineFormatter>());
  auto pool = std::make_shared<spdlog::details::thread_pool>(4096, 1, [] {}, [] {});
  auto logger = std::make_shared<spdlog::async_logger>("logger", sink, pool, spdlog::async_overflow_policy::block);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  // The banner is queued before anyone else can reach the logger, so it is the
  // first thing in the file of this instance.
  LogRawTo(*logger, spdlog::level::info, BannerText("NEW INSTANCE", ""));
  state.pool = pool;
  state.logger = logger;
  log::Set(logger);
  odx::platform::SetLogger(logger);
  return true;
}

bool IsLoggingSetUp() {
  LoggingState& state = State();
  std::lock_guard lock(state.mutex);
  return state.logger != nullptr;
}

void WriteBanner(const std::string& title, const std::string& subtitle) {
  if (title.empty()) return;
  LogRaw(spdlog::level::info, BannerText(title, subtitle));
}

void LogRaw(spdlog::level::level_enum level, const std::string& text) { LogRawTo(*log::Get(), level, text); }

void ShutdownLoggingForTesting() {
  LoggingState& state = State();
  std::lock_guard lock(state.mutex);
  log::Set(nullptr);
  odx::platform::SetLogger(nullptr);
  state.logger.reset();
  state.pool.reset();  // joins the worker after it has written everything queued
}

}  // namespace quarra
