#pragma once
// The NVIDIA driver version behind the engine's GPU driver gate. The version comes
// from /proc/driver/nvidia/version, or from the file named by
// ODONTEX_NVIDIA_VERSION_FILE when that variable is set. No file, or no number in
// it, means no NVIDIA driver: the gate passes.
#include <optional>
#include <string>

namespace os {

// Driver number in hundredths: major * 100 + min(minor, 99) ("527.40" -> 52740).
// Nothing when the text holds no "<major>.<minor>" number.
std::optional<int> ParseNvidiaDriverVersion(const std::string& text);
// Drivers 527.40 and older are rejected; numbers outside 10000..99999 pass.
bool IsDriverVersionSupported(int version);
// Reads the version file and applies the gate (not cached).
bool EvaluateGpuDriverGate();

}  // namespace os
