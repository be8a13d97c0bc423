#include <gtest/gtest.h>

#include <fstream>

#include "engine/frame/tests/support/TempFolder.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/StatisticsMonitor.h"

namespace fs = std::filesystem;
using quarra::testing::MakeTempFolder;
using quarra::testing::ReadFile;

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempFolder("engine");
    quarra::testing::WriteCalibration(root_);
  }
  void TearDown() override {
    KXRelease();
    quarra::ShutdownLoggingForTesting();
    fs::remove_all(root_);
  }
  std::string Log() {
    quarra::ShutdownLoggingForTesting();  // drains the queue
    return ReadFile(root_ / "Log" / "Algo.log");
  }
  fs::path root_;
};

TEST_F(EngineTest, FolderFailuresStopInitialisation) {
  struct Case {
    const char* blocked;   // a file of this name stands where a folder must go
    const char* message;   // where the failure is reported
    bool onStandardError;
  } cases[] = {
      {"Log", "Failed to create `Log` directory", true},
      {"Log/Algo.log/", "Failed to open log file ", true},  // a folder where the log file goes
      {"Cache", "Failed to create `Cache` directory", false},
      {"Output", "Failed to create `Output` directory", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    const std::string blocked = c.blocked;
    if (blocked.back() == '/') {
      fs::create_directories(root_ / blocked);
    } else {
      std::ofstream(root_ / blocked) << "x";
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KXInitialize(root_.c_str(), "1.5", true), 0) << c.blocked;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.onStandardError) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    } else {
      const std::string log = Log();
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      EXPECT_NE(log.find("Initialize Failed (0)"), std::string::npos) << log;
    }
    EXPECT_NE(quarra::CurrentEngine(), nullptr) << "a failed engine stays current";
    quarra::ShutdownLoggingForTesting();
  }
}

TEST_F(EngineTest, ReinitialiseReplacesTheEngineAndItsStatistics) {
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  auto first = quarra::CurrentEngine();
  ASSERT_EQ(KXInitialize((root_.string() + "/").c_str(), nullptr, false), 1);
  auto second = quarra::CurrentEngine();
  EXPECT_NE(first, second);
  EXPECT_EQ(second->RootFolder(), root_);
  auto& monitor = quarra::StatisticsMonitor::Instance();
  EXPECT_EQ(monitor.Count(), 2u);  // the engine's and range imaging's
  EXPECT_EQ(monitor.Folder(), root_ / "Statistics");
  EXPECT_EQ(second->Statistics()->Interval(), 20u);
  // Null root: -1, yet the new engine is current.
  EXPECT_EQ(KXInitialize(nullptr, "1.5", true), -1);
  EXPECT_NE(quarra::CurrentEngine(), second);
  second.reset();
  // The engine that bound the registry is gone: no setter may reach its records.
  KXSetAIMode(1);
  EXPECT_NO_FATAL_FAILURE(KXSetTipType(1));
  EXPECT_NO_FATAL_FAILURE(KXSetApertureType(2));
  EXPECT_NO_FATAL_FAILURE(KXSetCurrentScanEnv(2));
  EXPECT_NO_FATAL_FAILURE(KXSetCurrentScanEnv(3));
}

TEST_F(EngineTest, ReleaseDropsTheLibrarysReferenceOnly) {
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  auto held = quarra::CurrentEngine();  // as a running export holds it
  KXRelease();
  KXRelease();  // the second one only logs
  EXPECT_EQ(quarra::CurrentEngine(), nullptr);
  EXPECT_EQ(held->RootFolder(), root_);
  held.reset();
  const std::string log = Log();
  std::size_t releases = 0;
  for (auto at = log.find("Release Algorithm"); at != std::string::npos; at = log.find("Release Algorithm", at + 1))
    ++releases;
  EXPECT_EQ(releases, 2u);
}

}  // namespace

namespace {

TEST_F(EngineTest, ALateDropOfAnOldEngineKeepsTheNewRegistrations) {
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  auto old = quarra::CurrentEngine();  // still held by a call in flight
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  old.reset();  // the old engine goes away only now
  EXPECT_EQ(quarra::StatisticsMonitor::Instance().Count(), 2u);  // the engine's and range imaging's
  KXRelease();
  EXPECT_EQ(quarra::StatisticsMonitor::Instance().Count(), 0u);
}

}  // namespace
