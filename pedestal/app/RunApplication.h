#pragma once
#include <functional>

class PWApp;
class PWMainWindow;

// Ways for a caller in the same process (the GUI tests) to look at a run.
struct StartupHook {
    // After the window is shown, before the jaws are loaded.
    std::function<void(PWApp&, PWMainWindow&)> shown;
    // Once the event loop runs; it ends the loop with QCoreApplication::exit.
    std::function<void(PWApp&, PWMainWindow&)> running;
};

// The whole program: <launch token> <data directory> [translation]. Returns the
// exit code: 1 for a refused command line, a failed load or preprocessing,
// otherwise the event loop's.
int RunApplication(int argc, char** argv, const StartupHook& hook = {});

// The token the calling application must pass as the first argument.
const char* LaunchToken();
