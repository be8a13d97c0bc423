/*
 * Lets a test drive the whole application in its own process. Jaw meshes are written into a case
 * directory, the program is started on that directory with a startup hook, and the hook's check
 * then works on the live window. World points become widget positions that can be fed to a
 * simulated mouse drag.
 */
#include "pedestal/app/tests/support/ProgramRun.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <vtkRenderer.h>

#include "pedestal/app/RunApplication.h"
#include "pedestal/model/tests/support/JawFixtures.h"

void DataRootEnvironment::SetUp()
{
    setenv("ODONTEX_COMMON_DOCUMENTS", root_.path().c_str(), 1);
}

void WriteJawPair(const TempDir& dir, bool upper, bool lower)
{
    if (upper) {
        WritePly(dir / "upper.ply", MakeJawCap(40, 10, 0.5, 25.0));
    }
    if (lower) {
        WritePly(dir / "lower.ply", MirrorZ(MakeJawCap(40, 10, 0.5, 25.0)));
    }
}

int RunProgram(const TempDir& dir, const char* translation, std::function<void(PWApp&, PWMainWindow&)> check,
               std::function<void(PWApp&, PWMainWindow&)> shown)
{
    std::string name = "pedestal_app_test";
    std::string token = LaunchToken();
    std::string data = dir.path().string();
    std::string lang = translation ? translation : "";
    // The entries point into the local strings above, which stay alive because the program runs to
    // its end inside this call.
    std::vector<char*> argv{name.data(), token.data(), data.data()};
    if (translation) {
        argv.push_back(lang.data());
    }
    // A null closes the list as in main and is left out of the count: with a translation there are
    // five entries and argc is 4.
    argv.push_back(nullptr);
    StartupHook hook;
    hook.shown = std::move(shown);
    hook.running = [check](PWApp& app, PWMainWindow& window) {
        // A fatal assertion leaves the check by a plain return, so the exit request sits in a
        // destructor that runs on that path too.
        struct Quit {
            ~Quit() { QCoreApplication::exit(0); }
        } quit;
        check(app, window);
    };
    return RunApplication(static_cast<int>(argv.size()) - 1, argv.data(), hook);
}

QPoint WidgetPoint(QWidget* widget, vtkRenderer* r, const double p[3])
{
    r->SetWorldPoint(p[0], p[1], p[2], 1.0);
    r->WorldToDisplay();
    const double* d = r->GetDisplayPoint();
    const double ratio = widget->devicePixelRatioF();
    // VTK counts device pixels from the bottom, Qt logical pixels from the top. With height 100
    // and ratio 2, display y 0 gives (200 - 1 - 0) / 2, cut to 99, the last row.
    return {int(d[0] / ratio), int((widget->height() * ratio - 1 - d[1]) / ratio)};
}

void Drag(QWidget* w, Qt::MouseButton button, const std::vector<QPoint>& path)
{
    // The path needs at least one point; a single point gives a click without moves.
    QTest::mousePress(w, button, Qt::NoModifier, path.front());
    for (std::size_t i = 1; i < path.size(); ++i) {
        for (int k = 1; k <= 4; ++k) {
            // Four steps per leg, the last exactly on the next point: from x 0 to 8 the moves go
            // to 2, 4, 6 and 8.
            QTest::mouseMove(w, path[i - 1] + (path[i] - path[i - 1]) * k / 4);
        }
    }
    QTest::mouseRelease(w, button, Qt::NoModifier, path.back());
}
