#include "engine/frame/ExportGuard.h"

#include <exception>
#include <string>

#include "engine/core/util/Log.h"

namespace quarra {

void LogExportFailure(const char* name) noexcept {
  try {
    std::string what = "unknown exception";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    QLOG_ERROR("{}: {}", name, what);
  } catch (...) {
    // Logging is best effort here: the export's result must still reach the host.
  }
}

void LogNotAvailable(const char* name) noexcept {
  try {
    QLOG_ERROR("{} is not available", name);
  } catch (...) {
  }
}

}  // namespace quarra
