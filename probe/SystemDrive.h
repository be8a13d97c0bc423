// The system drive: the first two characters of the system's Windows directory.
// The directory comes from a replaceable provider; on this platform the default
// answers "/".
#pragma once

#include <cstddef>
#include <functional>

namespace rigscout {

// Writes the directory as a zero-terminated 8-bit text into buffer and returns its
// length, or 0 on failure (a length of at least size means the buffer was too small).
using WindowsDirectoryProvider = std::function<std::size_t(char* buffer, std::size_t size)>;

// Replaces the provider; an empty function restores the default.
void set_windows_directory_provider(WindowsDirectoryProvider provider);

// Writes the drive to variable 2 and "true" to variable 3, or the failure message
// and "false".
void probe_system_drive();

}  // namespace rigscout
