#include "platform/tests/support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quarra::testing {

int RunUnprivileged(const std::function<int()>& body) {
  constexpr int kCannotSwitch = 125;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0) {
      // "nobody" on Debian; the supplementary groups of root go first.
      const gid_t group = 65534;
      const uid_t user = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0 || ::setuid(0) == 0)
        std::_Exit(kCannotSwitch);
    }
    const int result = body();
    std::fflush(nullptr);
    std::_Exit(result);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == kCannotSwitch ? -1 : WEXITSTATUS(status);
}

}  // namespace quarra::testing
