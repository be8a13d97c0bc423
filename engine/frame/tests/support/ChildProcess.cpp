/*
 * Forks and re-executes the running binary, so the test starts without the parent's in-memory
 * state, then reduces the wait status to one int.
 */
#include "engine/frame/tests/support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace quarra::testing {

int RunTestInChild(const std::string& filter, const char* variable, const std::string& value) {
  const std::string argument = "--gtest_filter=" + filter;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv(variable, value.c_str(), 1);
    ::execl("/proc/self/exe", "odx_test_child", argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // A child ended by a signal has no exit status and gives -1.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quarra::testing
