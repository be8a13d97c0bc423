#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/NvidiaDriver.h"

namespace {

TEST(NvidiaDriver, VersionThreshold) {
  struct Case {
    int version;
    bool supported;
  } cases[] = {{52740, false}, {52741, true}, {52699, false}, {10000, false}, {53599, true},
               {9999, true},   {100000, true}, {0, true}};
  for (const Case& c : cases) EXPECT_EQ(os::IsDriverVersionSupported(c.version), c.supported) << c.version;
}

TEST(NvidiaDriver, ParsesTheFirstVersionNumber) {
  struct Case {
    const char* text;
    std::optional<int> version;
  } cases[] = {
      {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  527.40  Mon Jan  1 00:00:00 UTC 2024", 52740},
      {"NVRM version: NVIDIA UNIX Open Kernel Module for x86_64  535.104.05  Release Build", 53599},
      {"527.41", 52741},
      {"NVRM version: garbled", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {"99999999999.5", std::nullopt},  // too many digits: not a driver number
  };
  for (const Case& c : cases) EXPECT_EQ(os::ParseNvidiaDriverVersion(c.text), c.version) << c.text;
}

TEST(NvidiaDriver, GateReadsTheVersionFile) {
  const auto file = std::filesystem::temp_directory_path() / ("odx-nvidia-" + std::to_string(::getpid()));
  struct Case {
    const char* content;  // null: no file
    bool supported;
  } cases[] = {{"NVRM version: NVIDIA UNIX x86_64 Kernel Module  527.40  x\n", false},
               {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  527.41  x\n", true},
               {"no number at all\n", true},
               {nullptr, true}};
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (c.content != nullptr) std::ofstream(file) << c.content;
    ::setenv("ODONTEX_NVIDIA_VERSION_FILE", file.c_str(), 1);
    EXPECT_EQ(os::EvaluateGpuDriverGate(), c.supported) << (c.content ? c.content : "(no file)");
  }
  std::filesystem::remove(file);
  ::unsetenv("ODONTEX_NVIDIA_VERSION_FILE");
}

}  // namespace
