#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Log.h"
#include "platform/Os.h"

namespace os {

std::int64_t GetAvailableMemoryInMB() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib >> 10;
  }
  return 65536;
}

float GetMemoryUsageInGB() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t sizePages = 0, residentPages = 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!(in >> sizePages >> residentPages) || pageSize <= 0) {
    odx::platform::LogError("failed to get process memory usage");
    return 0.0f;
  }
  const double bytes = static_cast<double>(residentPages) * static_cast<double>(pageSize);
  return static_cast<float>(bytes / 1024.0 / 1024.0 / 1024.0);
}

double GetCommittedMemoryInMB() {
  // statm: size resident shared text lib data dt, in pages.
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!(in >> size >> resident >> shared >> text >> lib >> data) || pageSize <= 0) {
    odx::platform::LogError("failed to get process memory usage");
    return 0.0;
  }
  return static_cast<double>(data) * static_cast<double>(pageSize) / (1024.0 * 1024.0);
}

void SetThreadName(const std::string& name) {
  // The kernel keeps 15 bytes plus the terminating zero.
  const std::string cut = name.substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
}

void SetEnvironment(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos || setenv(name.c_str(), value.c_str(), 1) != 0) {
    odx::platform::LogError("Failed to set environment {}", name);
    return;
  }
  odx::platform::LogInfo("Successfully set environment {}={}", name, value);
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void EnableHighPerformance() {
  static std::once_flag once;
  std::call_once(once, [] {
    odx::platform::LogInfo("High performance power plan requested; no power plan to switch on this platform");
  });
  // Nice -5 stands for "above normal"; a process already at -5 or higher priority is
  // left alone. Raising priority needs a privilege, so failure is expected and ignored.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && current <= -5) return;
  (void)setpriority(PRIO_PROCESS, 0, -5);
}

}  // namespace os
