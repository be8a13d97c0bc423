/*
 * Runs the program from checked arguments to the exit code of the event loop. The window is built
 * and shown first, then the data directory is checked, loaded and each jaw present is preprocessed
 * inside one update of the data set. That update stays open until CloseScope, so the reasons added
 * on the way are flushed together. A failure is logged and ends the run with 1 before the event
 * loop starts.
 */
#include "pedestal/app/RunApplication.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <QSurfaceFormat>
#include <QTimer>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PWSettings.h"
#include "pedestal/model/BasicPWDataSetLoader.h"
#include "pedestal/model/PWLog.h"

#ifndef PLINTHWRIGHT_LAUNCH_TOKEN
#error "PLINTHWRIGHT_LAUNCH_TOKEN must be defined by the build"
#endif

namespace {
// Pairs with the BeginUpdate in RunApplication; every return after that call has to pass through
// here, or the update would stay open.
void CloseScope(DataSet& dataSet)
{
    if (dataSet.EndUpdate() == 0) {
        dataSet.FlushChanges();
    }
}

// What is wrong with the data directory argument, or empty when it names a folder.
std::string CheckDataDir(const std::string& dir)
{
    if (dir.empty()) {
        return "no data directory given";
    }
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    // A missing path also sets ec, so it is let through here and gets the plainer "does not exist"
    // message below.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return "data directory '" + dir + "' cannot be read: " + ec.message();
    }
    if (!std::filesystem::exists(status)) {
        return "data directory '" + dir + "' does not exist";
    }
    if (!std::filesystem::is_directory(status)) {
        return "data directory '" + dir + "' is not a folder";
    }
    return {};
}
}  // namespace

const char* LaunchToken()
{
    return PLINTHWRIGHT_LAUNCH_TOKEN;
}

int RunApplication(int argc, char** argv, const StartupHook& hook)
{
    if (argc < 3) {
        return 1;
    }
    // The whole argument must match: a longer one with the right start is refused too.
    if (std::strcmp(argv[1], LaunchToken()) != 0) {
        return 1;
    }
    // Bytes as given; a UTF-8 path stays UTF-8.
    const std::string dataDir = argv[2];

    // VTK draws only with this format, and it must be the default before the
    // application object exists.
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    PWApp app(argc, argv, 0x60403);
    if (argc > 3) {
        app.LoadTranslator(QString::fromStdString(argv[3]));
    }
    PWSettings::Instance().LoadSettings();
    auto log = PWLogger();
    log->info("data_dir={}", dataDir);

    // Declared after app, so it is destroyed before the application object, as Qt requires of
    // widgets.
    PWMainWindow window;
    window.SetScene(app.scene);
    window.Setup();
    window.SelectStep("SelectDesignRegion");
    window.showMaximized();
    if (hook.shown) {
        hook.shown(app, window);
    }

    PWDataSet& dataSet = *app.dataSet;
    dataSet.dataDir = dataDir;
    dataSet.BeginUpdate();
    dataSet.AddReasons(DataChangeReason::None);
    std::string error = CheckDataDir(dataDir);
    // The || skips the loader when the directory check has failed, so its message is the one
    // logged.
    if (!error.empty() || BasicPWDataSetLoader(&dataSet).Load(error) != 0) {
        log->error("load dataset failed:{}", error);
        CloseScope(dataSet);
        return 1;
    }
    log->info("dataset loaded");
    for (const bool upper : {true, false}) {
        auto jaw = dataSet.GetJaw(upper);
        // A data set may hold one jaw only; an absent jaw is no failure.
        if (!jaw) {
            continue;
        }
        if (!jaw->Preprocess()) {
            log->error("preprocess {} jaw failed", upper ? "upper" : "lower");
            CloseScope(dataSet);
            return 1;
        }
        dataSet.AddReasons(JawChangeReason(upper));
    }
    CloseScope(dataSet);
    if (hook.running) {
        // A zero timer fires only once exec() runs. Capturing by reference works because exec()
        // returns before these locals go.
        QTimer::singleShot(0, &window, [&] { hook.running(app, window); });
    }
    return QApplication::exec();
}
