#pragma once
// One other process busy on one core for as long as the object lives, as a scanning
// host always has (its user interface, the device client, a GPU driver). For the
// benchmarks that must show no collapse beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarra::bench {

class BusyProcess {
 public:
  BusyProcess() : pid_(fork()) {
    if (pid_ == 0)
      for (volatile unsigned spin = 0;; ++spin) {
      }
  }
  ~BusyProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BusyProcess(const BusyProcess&) = delete;
  BusyProcess& operator=(const BusyProcess&) = delete;

 private:
  pid_t pid_;
};

}  // namespace quarra::bench
