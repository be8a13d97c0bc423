/*
 * Sets up logging for the life of the application object and loads its translation. The
 * constructor remembers the default logger, has it replaced by the file logger and writes the
 * start banner. The destructor writes the exit banner while the file is still in use, then puts
 * the remembered logger back. Translation names are checked before a resource path is built from
 * them.
 */
#include "pedestal/app/ClientApp.h"

#include <cstdio>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <vtkObject.h>

#include "pedestal/app/ProductDirs.h"
#include "pedestal/model/PWLog.h"

namespace {
constexpr const char* kStartBanner =
    "=================================application startup===================================";
constexpr const char* kExitBanner =
    "==================================application exit=====================================";

// A translation is picked by its base name only: nothing outside the folder of
// compiled-in translations can be named.
bool IsPlainName(const QString& name)
{
    if (name.size() > 64) {
        return false;
    }
    for (const QChar c : name) {
        // Codes below 128 leave just the ASCII letters and digits, and '.' and '/' fail too, so
        // "../x" is refused.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-') {
            return false;
        }
    }
    return true;
}
}  // namespace

std::shared_ptr<spdlog::logger> CreateFileLogger(const std::filesystem::path& path)
{
    try {
        // Throws if the name "file" is already registered, which is why ~ClientApp drops it.
        auto logger = spdlog::rotating_logger_mt("file", path.string(), 10 * 1024 * 1024, 10, false);
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::info);
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%d %H:%M:%S.%e %L %v", spdlog::pattern_time_type::local, std::string("\r\n")));
        spdlog::set_default_logger(logger);
        SetPWLogger(logger);
        return logger;
    } catch (const spdlog::spdlog_ex& e) {
        // Goes to standard error because the log file is what failed; ~ClientApp skips its
        // clean-up on the empty result.
        std::fputs(e.what(), stderr);
        std::fputs("\n", stderr);
        return {};
    }
}

ClientApp::ClientApp(int& argc, char** argv, int flags) : QApplication(argc, argv, flags)
{
    vtkObject::GlobalWarningDisplayOff();
    // Must be read before CreateFileLogger, which changes the default logger.
    previousDefault_ = spdlog::default_logger();
    const auto file = LogDir() / "apps" / (QCoreApplication::applicationName().toStdString() + ".log");
    fileLogger_ = CreateFileLogger(file);
    PWLogger()->info(kStartBanner);
}

ClientApp::~ClientApp()
{
    PWLogger()->info(kExitBanner);
    if (fileLogger_) {
        // The file is closed with the application; a later application object of
        // the same process (tests) opens it again.
        spdlog::drop(fileLogger_->name());
        spdlog::set_default_logger(previousDefault_);
        SetPWLogger(nullptr);
    }
}

void ClientApp::LoadTranslator(const QString& name)
{
    if (name.isEmpty()) {
        return;
    }
    const std::string text = name.toStdString();
    if (!IsPlainName(name)) {
        PWLogger()->error("translation name refused: only letters, digits, '-' and '_', at most 64");
        return;
    }
    // Qt keeps a pointer to the installed translator, so it is a member and not a local; a failed
    // load skips the installation.
    if (translator_.load(QStringLiteral(":/qm/") + name + QStringLiteral(".qm")) &&
        QCoreApplication::installTranslator(&translator_)) {
        PWLogger()->info("loaded translator '{}'", text);
    } else {
        PWLogger()->info("load translator '{}' failed", text);
    }
}
