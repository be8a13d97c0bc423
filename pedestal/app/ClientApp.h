#pragma once
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QString>
#include <QTranslator>

namespace spdlog {
class logger;
}

// Creates the program's rotating log file at `path` (10 MiB, 10 files, every
// line flushed) under the name "file" and makes it the default logger and the
// pedestal logger. A logging failure is written to standard error and start goes
// on; the result is then empty.
std::shared_ptr<spdlog::logger> CreateFileLogger(const std::filesystem::path& path);

// The reusable application object: VTK warnings off, the product names, the log
// file with its start and exit banners, and the translation.
class ClientApp : public QApplication
{
    Q_OBJECT

public:
    ClientApp(int& argc, char** argv, int flags);
    ~ClientApp() override;

    virtual void Hook() {}
    // Installs the compiled-in translation ":/qm/<name>.qm"; an empty name does nothing.
    virtual void LoadTranslator(const QString& name);

private:
    QTranslator translator_;
    std::shared_ptr<spdlog::logger> previousDefault_;
    std::shared_ptr<spdlog::logger> fileLogger_;
};
