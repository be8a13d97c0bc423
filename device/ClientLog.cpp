/*
 * Builds the client's two loggers, one for the console and one for a rotating file, and gives both
 * the same format, level and flushing through set_up. The caller chooses the path and owns the
 * logger it gets.
 */
#include "device/ClientLog.h"

#include "device/CommonDocuments.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace RV {

namespace {
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %L %5# %v";
constexpr std::size_t kMaxFileSize = 10 * 1024 * 1024;
// Counts the rotated files kept beside the current one, so the log can reach about 110 MiB.
constexpr std::size_t kMaxFiles = 10;

void set_up(spdlog::logger& log)
{
    log.set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kPattern, spdlog::pattern_time_type::local, "\r\n"));
    log.set_level(spdlog::level::info);
    // Each message is written out at once, so the last lines survive a crash of the host.
    log.flush_on(spdlog::level::info);
}
}  // namespace

std::filesystem::path client_log_path()
{
    return common_documents_folder() / "Corvane" / "Talvex" / "log" / "talvex_net.log";
}

std::shared_ptr<spdlog::logger> make_console_logger()
{
    auto log = std::make_shared<spdlog::logger>("console", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    set_up(*log);
    return log;
}

std::shared_ptr<spdlog::logger> make_file_logger(const std::filesystem::path& file)
{
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxFileSize, kMaxFiles,
                                                                        false);
    auto log = std::make_shared<spdlog::logger>("file", std::move(sink));
    set_up(*log);
    return log;
}

}  // namespace RV
