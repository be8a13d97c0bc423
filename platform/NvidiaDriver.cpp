#include "platform/NvidiaDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/Log.h"
#include "platform/Os.h"

namespace os {
namespace {

// At most this many digits per part: keeps the arithmetic far from overflow.
constexpr std::size_t kMaxDigits = 6;

}  // namespace

std::optional<int> ParseNvidiaDriverVersion(const std::string& text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
    if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' ||
                  text[i - 1] == '_')) {
      continue;  // inside a word such as "x86_64"
    }
    std::size_t j = i;
    while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= n || text[j] != '.' || j + 1 >= n || !std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
      i = j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < n && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    if (j - i > kMaxDigits || k - j - 1 > kMaxDigits) {
      i = k;
      continue;
    }
    const int major = std::atoi(text.substr(i, j - i).c_str());
    const int minor = std::atoi(text.substr(j + 1, k - j - 1).c_str());
    return major * 100 + std::min(minor, 99);
  }
  return std::nullopt;
}

bool IsDriverVersionSupported(int version) {
  if (version < 10000 || version > 99999) return true;
  const int major = version / 100;
  const int minor = version % 100;
  return !(major < 527 || (major == 527 && minor <= 40));
}

bool EvaluateGpuDriverGate() {
  const char* overridePath = std::getenv("ODONTEX_NVIDIA_VERSION_FILE");
  const std::string path = overridePath != nullptr && *overridePath != '\0' ? overridePath
                                                                            : "/proc/driver/nvidia/version";
  std::ifstream in(path);
  if (!in) return true;  // no NVIDIA driver
  // The version is on the first line; a bounded read keeps a stray large file harmless.
  std::string line(4096, '\0');
  in.read(line.data(), static_cast<std::streamsize>(line.size()));
  line.resize(static_cast<std::size_t>(in.gcount()));
  line = line.substr(0, line.find('\n'));
  const std::optional<int> version = ParseNvidiaDriverVersion(line);
  if (!version) return true;
  const bool supported = IsDriverVersionSupported(*version);
  odx::platform::LogInfo("NVIDIA driver {}.{:02d} {}", *version / 100, *version % 100,
                                supported ? "accepted" : "rejected");
  return supported;
}

bool IsGpuDriverSupported() {
  static std::once_flag once;
  static bool answer = true;
  std::call_once(once, [] { answer = EvaluateGpuDriverGate(); });
  return answer;
}

}  // namespace os
