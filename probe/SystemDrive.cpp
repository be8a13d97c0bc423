/*
 * Asks a replaceable provider for the system directory and reports its first two characters as the
 * drive, or a failure message.
 */
#include "probe/SystemDrive.h"

#include "probe/InstallerVariables.h"

#include <string>

namespace rigscout {
namespace {

std::size_t root_directory(char* buffer, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  buffer[0] = '/';
  buffer[1] = '\0';
  return 1;
}

// A local static is built on first use, so the provider can be set even during static
// initialization.
WindowsDirectoryProvider& provider() {
  static WindowsDirectoryProvider current = root_directory;
  return current;
}

}  // namespace

void set_windows_directory_provider(WindowsDirectoryProvider p) {
  provider() = p ? std::move(p) : WindowsDirectoryProvider(root_directory);
}

void probe_system_drive() {
  constexpr std::size_t kBufferSize = 1024;
  char buffer[kBufferSize] = {};
  const std::size_t length = provider()(buffer, kBufferSize);
  if (length == 0 || length >= kBufferSize) {
    set_installer_var(2, "GetSystemWindowsDirectoryA() failed");
    set_installer_var(3, "false");
    return;
  }
  buffer[kBufferSize - 1] = '\0';
  // "C:\Windows" gives "C:"; the default "/" has one character and stays "/".
  set_installer_var(2, std::string(buffer, length < 2 ? length : 2));
  set_installer_var(3, "true");
}

}  // namespace rigscout
