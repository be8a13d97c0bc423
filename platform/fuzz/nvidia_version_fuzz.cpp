// The driver version file is outside input: any bytes must parse or be rejected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/NvidiaDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto version = os::ParseNvidiaDriverVersion(text)) {
    if (*version < 0) __builtin_trap();
    (void)os::IsDriverVersionSupported(*version);
  }
  return 0;
}
