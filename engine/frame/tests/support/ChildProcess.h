#pragma once
// One test of the running test program in a fresh process: a later run of the
// program (a new engine, a new process-wide state) or one under resource limits.
#include <string>

namespace quarra::testing {

// Runs the test `filter` names in a re-executed copy of this program, with the
// environment variable `variable` set to `value`, and waits for it. The child's exit
// status; -1 when it could not start or did not exit.
int RunTestInChild(const std::string& filter, const char* variable, const std::string& value);

}  // namespace quarra::testing
