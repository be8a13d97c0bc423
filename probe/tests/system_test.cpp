/*
 * Tests the CPU and system drive probes, both by direct calls in this process and through the
 * plug-in's exports in the harness. The CPU data is compared with what the kernel reports in
 * /proc/cpuinfo. The drive probe gets a replaceable directory query, so its answers can be chosen
 * per case; the export test runs in another process, where that replacement does not apply.
 */
#include "probe/CpuInfo.h"
#include "probe/InstallerVariables.h"
#include "probe/SystemDrive.h"
#include "probe/tests/support/Installer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace rigscout {
namespace {

// The first value of a field of /proc/cpuinfo, blanks after the colon skipped.
std::string proc_cpuinfo(const std::string& field) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    // Matches only at the start of the line, and the first hit wins, so on a machine with many
    // cores the first one answers.
    if (line.rfind(field, 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? std::string() : line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return {};
}

// A brand text may be padded in front, while proc_cpuinfo has already skipped such blanks; this
// brings both sides to the same form.
std::string without_leading_blanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

TEST(CpuBrand, MatchesTheKernelsModelName) {
  const std::string model = proc_cpuinfo("model name");
  if (model.empty()) {
    GTEST_SKIP() << "/proc/cpuinfo has no model name";
  }
  const CpuInfo& cpu = loaded_cpu_info();
  // CPUID returns the brand text in leaves 0x80000002 to 0x80000004, so the last of them must
  // exist.
  ASSERT_GE(cpu.highest_extended_leaf(), 0x80000004u);
  EXPECT_EQ(without_leading_blanks(cpu.brand()), model);
  // Leaves count from 0, hence one more entry than the highest number.
  EXPECT_EQ(cpu.standard_leaves().size(), cpu.highest_standard_leaf() + 1);
  EXPECT_EQ(cpu.vendor(), proc_cpuinfo("vendor_id"));
  EXPECT_EQ(cpu.is_intel(), cpu.vendor() == "GenuineIntel");
  EXPECT_EQ(cpu.is_amd(), cpu.vendor() == "AuthenticAMD");

  // The export hands the same text to the installer.
  const auto run = test::run_harness({"getCpuBrand"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(without_leading_blanks(run.last()[3]), model);
}

struct Drive {
  const char* directory;  // nullptr: the query fails
  const char* var2;
  const char* var3;
};

class SystemDrive : public testing::TestWithParam<Drive> {
 protected:
  // The provider is shared by the whole process; resetting it keeps one case's answer from
  // reaching later tests.
  void TearDown() override { set_windows_directory_provider({}); }
};

TEST_P(SystemDrive, ReportsTheFirstTwoCharacters) {
  const Drive d = GetParam();
  // Follows the contract of GetSystemWindowsDirectoryA: 0 on failure, the length without
  // terminator on success, and the required size with terminator when the buffer is too small. For
  // "D:\Windows" that is 10, or 11 if it does not fit.
  set_windows_directory_provider([d](char* buffer, std::size_t size) -> std::size_t {
    if (d.directory == nullptr) {
      return 0;
    }
    const std::size_t length = std::strlen(d.directory);
    if (length >= size) {
      return length + 1;
    }
    std::memcpy(buffer, d.directory, length + 1);
    return length;
  });
  // Zero filling lets var() stop at once on a variable that was not written. 64 units also hold
  // the longest expected text, 35 characters.
  std::vector<char16_t> block(25 * 64, u'\0');
  store_installer_args(64, block.data(), nullptr);
  probe_system_drive();
  auto var = [&](int n) {
    std::string out;
    for (int i = 0; block[n * 64 + i] != 0; ++i) {
      out.push_back(static_cast<char>(block[n * 64 + i]));
    }
    return out;
  };
  EXPECT_EQ(var(2), d.var2);
  EXPECT_EQ(var(3), d.var3);
}

// Drive stores only a pointer, so the text needs static lifetime. Its length makes the provider
// report a buffer that is too small.
const std::string kLongDirectory(2000, 'C');

INSTANTIATE_TEST_SUITE_P(Directories, SystemDrive,
                         testing::Values(Drive{"D:\\Windows", "D:", "true"}, Drive{"C:\\WINDOWS", "C:", "true"},
                                         Drive{"/", "/", "true"},
                                         Drive{nullptr, "GetSystemWindowsDirectoryA() failed", "false"},
                                         Drive{kLongDirectory.c_str(), "GetSystemWindowsDirectoryA() failed",
                                               "false"}));

TEST(SystemDriveExport, AnswersTheRootHere) {
  const auto run = test::run_harness({"getSystemDriver"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.last()[2], "/");
  EXPECT_EQ(run.last()[3], "true");
}

}  // namespace
}  // namespace rigscout
