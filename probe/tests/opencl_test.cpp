// The OpenCL probes against the real ICD loader, served by the scripted driver, and
// once against the machine's own OpenCL.
#include "probe/tests/support/Installer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace rigscout::test {
namespace {

// These helpers write lines in the driver's script format, so their arguments must not contain a
// tab or a line break.
std::string platform(const std::string& version) { return "platform\t" + version + "\n"; }
std::string gpu(const std::string& name, const std::string& vendor, const std::string& driver = "1.0") {
  return "gpu\t" + name + "\t" + vendor + "\t" + driver + "\n";
}
std::string cpu(const std::string& name) { return "cpu\t" + name + "\n"; }

std::string nvidia(const std::string& version, const std::string& driver) {
  return platform(version) + gpu("GeForce RTX 4070", "NVIDIA Corporation", driver);
}

// $7 starts as "unset" so a verdict that was not decided shows.
const char* const kUnset = "unset";

struct VersionCase {
  const char* label;
  std::string script;
  // Only the variables listed here are compared; a case leaves out those it has nothing to say
  // about.
  std::map<int, std::string> expected;
};

// GoogleTest finds this by argument type and prints the label; without it a failing case would be
// shown as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

class ClVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ClVersion, WritesVersionAndVerdicts) {
  const VersionCase& c = GetParam();
  // Must stay alive until the harness has finished, since its destructor deletes the script and
  // the vendor file.
  ScriptedOpenCl cl(c.script);
  const auto run = run_harness({"isValidCLVersion"}, cl.env(), {std::string("7=") + kUnset});
  ASSERT_EQ(run.exit_code, 0);
  for (const auto& [n, text] : c.expected) {
    EXPECT_EQ(run.last()[n], text) << "$" << n;
  }
}

const std::string kElevenPlatforms = [] {
  // Ten platforms with two GPUs each come before one with a single GPU: the loader
  // lists platforms with most GPUs first, and the eleventh is never examined.
  std::string script;
  // All ten report 1.1, so if the eleventh were examined, its 3.0 would win as the highest version
  // and change both $1 and $4.
  for (int i = 0; i < 10; ++i) {
    script += platform("OpenCL 1.1 P" + std::to_string(i)) + gpu("G", "Scripted") + gpu("H", "Scripted");
  }
  return script + platform("OpenCL 3.0 P10") + gpu("Late", "Scripted");
}();

INSTANTIATE_TEST_SUITE_P(
    Scripts, ClVersion,
    testing::Values(
        VersionCase{"nvidia_recent", nvidia("OpenCL 3.0 CUDA 12.2.138", "536.23"),
                    {{7, "true"}, {4, "true"}, {1, "3.000000"}}},
        VersionCase{"nvidia_old_driver", nvidia("OpenCL 3.0 CUDA 12.2.138", "522.30"),
                    {{7, "false"}, {4, "true"}, {1, "3.000000"}}},
        VersionCase{"nvidia_old_cuda", nvidia("OpenCL 3.0 CUDA 11.8.0", "531.18"), {{7, "false"}, {4, "true"}}},
        VersionCase{"nvidia_driver_limit", nvidia("OpenCL 3.0 CUDA 12.0.1", "527.41"), {{7, "true"}}},
        VersionCase{"nvidia_driver_unreadable", nvidia("OpenCL 3.0 CUDA 12.2.138", "unknown"),
                    {{7, kUnset}, {4, "true"}}},
        VersionCase{"nvidia_without_cuda", nvidia("OpenCL 3.0 ", "536.23"), {{7, kUnset}, {4, "true"}}},
        VersionCase{"other_vendor_1_2", platform("OpenCL 1.2 Scripted 7") + gpu("Radeon", "Advanced Micro Devices"),
                    {{4, "warn"}, {1, "1.200000"}, {7, kUnset}}},
        VersionCase{"version_1_1", platform("OpenCL 1.1 Scripted") + gpu("Old", "Scripted"),
                    {{4, "false"}, {1, "1.100000"}}},
        VersionCase{"highest_of_two",
                    platform("OpenCL 1.2 first") + gpu("A", "Scripted") + platform("OpenCL 3.0 second") +
                        gpu("B", "Scripted"),
                    {{4, "true"}, {1, "3.000000"}}},
        VersionCase{"no_platform", "", {{1, "init failed"}, {4, "false"}, {7, kUnset}}},
        VersionCase{"cpu_only", platform("OpenCL 3.0 Scripted") + cpu("Host"),
                    {{1, "init failed"}, {4, "false"}, {7, kUnset}}},
        VersionCase{"vendor_unreadable", platform("OpenCL 3.0 Scripted") + gpu("A", "!"),
                    {{1, "cl platform versions is empty"}, {4, "false"}}},
        VersionCase{"other_blank_in_version", platform("OpenCL\v3.0 Scripted") + gpu("A", "Scripted"),
                    {{1, "magical error"}, {4, "false"}}},
        VersionCase{"no_opencl_word", platform("Scripted 3.0") + gpu("A", "Scripted"),
                    {{1, "OPENCL version not found in cl platform versions"}, {4, "false"}}},
        VersionCase{"two_blanks_before_number", platform("OpenCL  3.0 Scripted") + gpu("A", "Scripted"),
                    {{1, "OPENCL version not found in cl platform versions"}, {4, "false"}}},
        VersionCase{"eleventh_platform_ignored", kElevenPlatforms, {{4, "false"}, {1, "1.100000"}}}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.label); });

// Vendor and verdict are printed once per GPU, not per platform, so "Scripted" appears twice. The
// version texts follow after all the vendors.
TEST(ClVersionOutput, PrintsVendorsVerdictsAndVersions) {
  ScriptedOpenCl cl(nvidia("OpenCL 3.0 CUDA 12.2.138", "536.23") + platform("OpenCL 1.2 other") +
                    gpu("X", "Scripted") + gpu("Y", "Scripted"));
  const auto run = run_harness({"isValidCLVersion"}, cl.env());
  ASSERT_EQ(run.exit_code, 0);
  // The loader puts the platform with two GPUs first.
  const std::vector<std::string> expected{"Scripted", "not found", "Scripted", "not found", "NVIDIA Corporation",
                                          "found", "OpenCL 1.2 other", "OpenCL 3.0 CUDA 12.2.138"};
  EXPECT_EQ(run.plugin_lines, expected);
}

struct NamesCase {
  const char* label;
  std::string script;
  std::string expected;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }

class ClNames : public testing::TestWithParam<NamesCase> {};

TEST_P(ClNames, ListsGpuNamesThreeBlanksApart) {
  ScriptedOpenCl cl(GetParam().script);
  // Naming the export twice makes two calls in one harness process, each with its own entry in
  // run.calls.
  const auto run = run_harness({"clDeviceNames", "clDeviceNames"}, cl.env());
  ASSERT_EQ(run.exit_code, 0);
  // Ends the test before the indexing below could run past the list.
  ASSERT_EQ(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[0].second[0], GetParam().expected);
  // A second call in the same load gives the same answer, not the names twice.
  EXPECT_EQ(run.calls[1].second[0], GetParam().expected);
}

// CPU devices are left out even between two GPUs, and no blanks trail the last name. A GPU with an
// empty name gives a different text from having no GPU at all.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ClNames,
    testing::Values(
        NamesCase{"two_gpus", platform("OpenCL 3.0 S") + gpu("Alpha One", "S") + cpu("Host") + gpu("Beta", "S"),
                  "Alpha One   Beta"},
        NamesCase{"one_gpu", platform("OpenCL 3.0 S") + gpu("Alpha", "S"), "Alpha"},
        NamesCase{"empty_name", platform("OpenCL 3.0 S") + gpu("", "S"), "deviceNamesStr is empty"},
        NamesCase{"no_gpu", platform("OpenCL 3.0 S") + cpu("Host"), "init failed"},
        NamesCase{"no_platform", "", "init failed"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.label); });

TEST(ClNames, CutToTheInstallersVariableSize) {
  ScriptedOpenCl cl(platform("OpenCL 3.0 S") + gpu("Alpha One", "S") + gpu("Beta", "S"));
  // Eight units per variable leave room for seven characters and the terminator, so "Alpha One
  // Beta" is cut to "Alpha O".
  const auto run = run_harness({"clDeviceNames"}, cl.env(), {}, 8);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.last()[0], "Alpha O");
}

// With one GPU each, the platforms tie and their order is up to the loader. The test therefore
// reads the order from the second export's output and derives the expected names from it.
TEST(ClNamesOrder, FollowsTheLoadersPlatformOrder) {
  ScriptedOpenCl cl(platform("OpenCL 3.0 first") + gpu("Alpha", "S") + platform("OpenCL 3.0 second") +
                    gpu("Beta", "S"));
  // The version probe prints the platforms in the order the loader gives them.
  const auto run = run_harness({"clDeviceNames", "isValidCLVersion"}, cl.env());
  ASSERT_EQ(run.exit_code, 0);
  std::vector<std::string> order;
  for (const auto& line : run.plugin_lines) {
    // Keeps the two platform versions and drops the vendor and verdict lines printed before them.
    if (line.rfind("OpenCL 3.0 ", 0) == 0) {
      order.push_back(line);
    }
  }
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(run.calls[0].second[0], order[0] == "OpenCL 3.0 first" ? "Alpha   Beta" : "Beta   Alpha");
}

// Removing both variables takes away any redirection of the loader, so it searches its default
// places.
TEST(ClMachine, NoGpuPlatformMeansInitFailed) {
  // Whatever OpenCL this machine has (PoCL's CPU device, or none in a 32-bit process)
  // offers no GPU device.
  const auto run = run_harness({"clDeviceNames", "isValidCLVersion"},
                               {{"OCL_ICD_VENDORS", std::nullopt}, {"OPENCL_VENDOR_PATH", std::nullopt}},
                               {std::string("7=") + kUnset});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[0].second[0], "init failed");
  EXPECT_EQ(run.calls[1].second[1], "init failed");
  EXPECT_EQ(run.calls[1].second[4], "false");
  // The preset survives: without a GPU platform the probe leaves $7 undecided, although $4 is set
  // to "false".
  EXPECT_EQ(run.calls[1].second[7], kUnset);
}

}  // namespace
}  // namespace rigscout::test
