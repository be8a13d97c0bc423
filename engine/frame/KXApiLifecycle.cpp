// Engine creation and release.
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/core/util/Log.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

namespace {

// Compares the first four bytes with "1.5" and its terminating zero, stopping at the
// first difference (a shorter host string ends at its own zero).
bool VersionMatches(const char* version) {
  static const char expected[4] = {'1', '.', '5', '\0'};
  for (int i = 0; i < 4; ++i) {
    if (version[i] != expected[i]) return false;
    if (version[i] == '\0') break;
  }
  return true;
}

}  // namespace

extern "C" {

ODONTEX_API int NvOptimusEnablementCuda = 1;

ODONTEX_API KXReturnType KXInitialize(const char* rootFolder, const char* version, bool checkVersion) {
  return quarra::Guard("KXInitialize", 0, [&]() -> int {
    if (checkVersion && (version == nullptr || !VersionMatches(version))) {
      QLOG_ERROR("Version Mismatch, expected {} | actual {}", version != nullptr ? version : "(null)",
                 KX_LIBRARY_VERSION);
      return KX_ERR_VERSION;
    }
    auto engine = std::make_shared<quarra::QuarraAlgorithm>();
    // The previous engine loses the library's reference here; it goes away once no
    // running call holds it any more.
    quarra::ExchangeEngine(engine).reset();

    std::lock_guard lock(quarra::ApiMutex());
    if (rootFolder == nullptr) return KX_ERR_ARGUMENT;
    const int result = engine->Initialize(rootFolder);
    QLOG_INFO("Initialize {} ({})", result == KX_SUCCESS ? "Succeed" : "Failed", result);
    return result;
  });
}

ODONTEX_API void KXRelease(void) {
  quarra::GuardVoid("KXRelease", [] {
    QLOG_INFO("Release Algorithm");
    quarra::ExchangeEngine(nullptr).reset();
  });
}

}  // extern "C"
