// Range imaging starts inside KXInitialize: its failure fails the initialisation, and
// the OpenCL setting that admits CPU runtimes decides which back-end it starts on.
// The platform selector distributes once per process, so each case runs in a process
// of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"
#include "engine/imaging/gpu/PlatformSelector.h"

namespace fs = std::filesystem;

namespace quarra {
namespace {

// A back-end that cannot start, as one whose device memory is gone.
class FailingBackEnd : public ImageProcessor {
 public:
  bool Init(const std::array<int, 2>&, int) override { return false; }
  bool Run(const std::vector<TImage<float, 2>*>&, const std::vector<EnhanceParam>&, bool) override { return false; }
};

ImageProcessorManager::Factory Failing() {
  return [](std::span<const float>) { return std::make_unique<FailingBackEnd>(); };
}

std::size_t Count(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  bool admitCpu;
  bool openClFails;
  bool cpuFails;
  int result;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void InitialiseOnce(const Case& c) {
  if (c.admitCpu) {
    setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
  } else {
    unsetenv(PlatformSelector::kAdmitCpuVariable);
  }
  ImageProcessorManager& holder = ImageProcessorManager::Instance();
  if (c.openClFails) holder.SetFactory(ImageProcessorKind::OpenCL, Failing());
  if (c.cpuFails) holder.SetFactory(ImageProcessorKind::CPU, Failing());
  const fs::path root = testing::MakeTempFolder("rangestart");
  testing::WriteCalibration(root);

  EXPECT_EQ(KXInitialize(root.c_str(), "1.5", true), c.result);
  const bool openCl = dynamic_cast<ImageProcessing_OpenCL*>(holder.Get()) != nullptr;
  ShutdownLoggingForTesting();  // drains the queue
  const std::string log = testing::ReadFile(root / "Log" / "Algo.log");
  KXRelease();
  ShutdownLoggingForTesting();
  fs::remove_all(root);

  EXPECT_EQ(Count(log, "Failed to initialize range image"), c.result == 1 ? 0u : 1u);
  EXPECT_EQ(Count(log, c.result == 1 ? "Initialize Succeed (1)" : "Initialize Failed (0)"), 1u);
  // The admitted runtime counts as an Intel platform and takes image processing;
  // without the setting nothing here qualifies and everything goes to the CPU.
  EXPECT_EQ(Count(log, "Distribute task ImageProcessing to platform: Intel, deviceId: 0"), c.admitCpu ? 1u : 0u);
  EXPECT_EQ(Count(log, "Distribute all tasks to CPU"), c.admitCpu ? 0u : 1u);
  EXPECT_EQ(Count(log, "ImageProcessor OpenCL"), c.admitCpu ? 1u : 0u);
  // Only the real OpenCL back-end opens the runtime's device.
  EXPECT_EQ(Count(log, "GPU selected platform : [Portable Computing Language]"),
            c.admitCpu && !c.openClFails ? 1u : 0u);
  EXPECT_EQ(openCl, c.admitCpu && !c.openClFails && c.result == 1);
  // The parent shows only what the child wrote to standard error.
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "engine log:\n%s", log.c_str());
}

class RangeImagingStart : public ::testing::TestWithParam<Case> {};

TEST_P(RangeImagingStart, InitialiseReportsTheBackEndOrTheFailure) {
  const Case c = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InitialiseOnce(c);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeImagingStart,
    ::testing::Values(Case{"cpu_only_fails", false, false, true, 0},
                      Case{"admitted_opencl_then_cpu_fail", true, true, true, 0},
                      Case{"admitted_opencl_fails_cpu_serves", true, true, false, 1},
                      Case{"admitted_opencl_serves", true, false, false, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarra
