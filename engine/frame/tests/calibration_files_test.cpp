/*
 * Drives the engine's calibration loading through KXInitialize, KXUpdateCalibParams,
 * UpdateCalibrationFile and ReloadCalibration, with real files in a temporary root. Sources go
 * into Calib, the engine copies them to Cache, and the values read land in the process-wide live
 * calibration, which the cases inspect together with the text remembered from the last load. That
 * text decides whether a source counts as changed. Results checked here are 1 for loaded or
 * unchanged, 0 for unreadable, -1 for no root, -5 for a source that differs from the loaded text
 * and -6 for a failed copy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/CalibrationFixtures.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"

namespace fs = std::filesystem;
using quarra::CalibrationParameters;
using quarra::SystemParameters;
using quarra::testing::CalibrationRecord;
using quarra::testing::FullCalibrationText;
using quarra::testing::ReadFile;
using quarra::testing::WriteFile;

namespace {

class EngineCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quarra::testing::MakeTempFolder("calibration");
    // The live calibration outlives engines: every case starts with none loaded.
    Live().Assign(CalibrationParameters{});
    // A text left from an earlier case would count as the loaded one, and the next Initialize
    // would answer -5 for a source that differs from it.
    Live().LoadedCalibrationText().clear();
  }
  // The engine goes first, then the log it writes to, and the folder holding the log file last.
  void TearDown() override {
    KXRelease();
    quarra::ShutdownLoggingForTesting();
    fs::remove_all(root_);
  }
  static CalibrationParameters& Live() { return SystemParameters::Instance().Calibration(); }
  static float LiveDc() { return Live().Model().cameraDistance; }
  void Source(const char* name, const std::string& bytes) { WriteFile(root_ / "Calib" / name, bytes); }
  // Captures stdout itself, and gtest allows one stdout capture at a time, so a case may start its
  // own only after this returns.
  int Initialize() {
    ::testing::internal::CaptureStdout();  // the readers' lines
    const int result = KXInitialize(root_.c_str(), "1.5", true);
    ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Ends logging to get a complete file, so call it once the engine's work for the case is done.
  std::string Log() {
    quarra::ShutdownLoggingForTesting();  // drains the queue
    return ReadFile(root_ / "Log" / "Algo.log");
  }
  fs::path root_;
};

// Swaps the six characters "3500.5" of the full text for dc and leaves the rest alone: "3600"
// gives a text that loads as distance 3600. It relies on the fixture text containing "3500.5".
std::string TextWithDc(const std::string& dc) {
  const std::string text = FullCalibrationText();
  return text.substr(0, text.find("3500.5")) + dc + text.substr(text.find("3500.5") + 6);
}

TEST_F(EngineCalibration, BinaryAloneIsCopiedReadAndLoadedAgainEachTime) {
  Source("calibration.bin", CalibrationRecord().Bytes());
  ASSERT_EQ(Initialize(), 1);
  EXPECT_EQ(ReadFile(root_ / "Cache" / "calibration.bin"), CalibrationRecord().Bytes());
  EXPECT_EQ(LiveDc(), 3400.5f);
  EXPECT_EQ(Live().LoadedCalibrationText(), "");
  // No text was loaded, so nothing is compared: the next call loads again.
  Source("calibration.bin", CalibrationRecord().Real(56, 3300.0f).Bytes());
  // The same 1 means "loaded" here and "unchanged" in the text cases, so only the distance, 3400.5
  // before and 3300 after, shows that a load took place.
  EXPECT_EQ(KXUpdateCalibParams(), 1);
  EXPECT_EQ(LiveDc(), 3300.0f);
}

TEST_F(EngineCalibration, ChangedSourceIsReportedAndLoadedAtTheScanStart) {
  Source("calibration.txt", FullCalibrationText());
  ASSERT_EQ(Initialize(), 1);
  EXPECT_EQ(LiveDc(), 3500.5f);
  EXPECT_EQ(Live().LoadedCalibrationText(), FullCalibrationText());
  EXPECT_EQ(KXUpdateCalibParams(), 1);

  Source("calibration.txt", TextWithDc("3600"));
  // The check only reports: the distance stays 3500.5 and the cached copy stays old until
  // UpdateCalibrationFile copies and loads the source.
  EXPECT_EQ(KXUpdateCalibParams(), -5);
  EXPECT_EQ(LiveDc(), 3500.5f);
  EXPECT_EQ(ReadFile(root_ / "Cache" / "calibration.txt"), FullCalibrationText()) << "nothing is copied";

  EXPECT_EQ(quarra::CurrentEngine()->UpdateCalibrationFile(), 1);
  EXPECT_EQ(LiveDc(), 3600.0f);
  EXPECT_EQ(Live().LoadedCalibrationText(), TextWithDc("3600"));
  EXPECT_EQ(KXUpdateCalibParams(), 1);

  // A new engine compares with what the last one loaded.
  EXPECT_EQ(Initialize(), 1);
  Source("calibration.txt", TextWithDc("3700"));
  // The remembered text still says 3600 while the source says 3700, so even a fresh initialisation
  // refuses with -5 and leaves the live distance at 3600.
  EXPECT_EQ(Initialize(), -5);
  EXPECT_EQ(LiveDc(), 3600.0f);
  const std::string log = Log();
  EXPECT_NE(log.find("Failed to read calibration file"), std::string::npos) << log;
  EXPECT_NE(log.find("Initialize Failed (-5)"), std::string::npos) << log;
}

TEST_F(EngineCalibration, TextAloneAfterBothIsNotHiddenByTheCachedRecord) {
  Source("calibration.txt", FullCalibrationText());
  Source("calibration.bin", CalibrationRecord().Bytes());
  ASSERT_EQ(Initialize(), 1);
  EXPECT_EQ(LiveDc(), 3400.5f);
  // The next calibration comes as text only.
  fs::remove(root_ / "Calib" / "calibration.bin");
  Source("calibration.txt", TextWithDc("3600"));
  // The distance came from the record, yet the text beside it was remembered too, so the edited
  // text is noticed.
  EXPECT_EQ(KXUpdateCalibParams(), -5);
  EXPECT_EQ(quarra::CurrentEngine()->UpdateCalibrationFile(), 1);
  EXPECT_EQ(LiveDc(), 3600.0f);
  // A record left in Cache would win over the new text at the next reload and bring back 3400.5.
  EXPECT_FALSE(fs::exists(root_ / "Cache" / "calibration.bin"));
  EXPECT_EQ(KXUpdateCalibParams(), 1);
  // Spoils the live value, so that 3600 after the reload can only have come from the cached file.
  Live().Model().cameraDistance = 1.0f;
  EXPECT_EQ(quarra::CurrentEngine()->ReloadCalibration(), 1);
  EXPECT_EQ(LiveDc(), 3600.0f);
  // And back: a record alone after the text takes the cached text away too.
  Source("calibration.bin", CalibrationRecord().Real(56, 3300.0f).Bytes());
  fs::remove(root_ / "Calib" / "calibration.txt");
  EXPECT_EQ(quarra::CurrentEngine()->UpdateCalibrationFile(), 1);
  EXPECT_EQ(LiveDc(), 3300.0f);
  EXPECT_FALSE(fs::exists(root_ / "Cache" / "calibration.txt"));
  EXPECT_EQ(Live().LoadedCalibrationText(), "");
  const std::string log = Log();
  EXPECT_NE(log.find("Removed cached calibration.bin"), std::string::npos) << log;
}

TEST_F(EngineCalibration, CachedCopiesServeWithoutSources) {
  Source("calibration.txt", FullCalibrationText());
  Source("calibration.bin", CalibrationRecord().Bytes());
  ASSERT_EQ(Initialize(), 1);
  EXPECT_EQ(LiveDc(), 3400.5f) << "the binary record comes first";
  fs::remove_all(root_ / "Calib");
  // Nothing on disk differs from what is loaded; the reload reads the cache.
  EXPECT_EQ(KXUpdateCalibParams(), 1);
  Live().Model().cameraDistance = 1.0f;
  EXPECT_EQ(quarra::CurrentEngine()->ReloadCalibration(), 1);
  EXPECT_EQ(LiveDc(), 3400.5f);
  EXPECT_EQ(Live().LoadedCalibrationText(), FullCalibrationText());
}

// Each case rebuilds the root from nothing, so neither cached copies nor log lines carry over from
// the case before. Whatever the failure, the live model must keep its default distance.
TEST_F(EngineCalibration, FilesThatCannotBeCopiedOrReadStopInitialisation) {
  struct Case {
    const char* name;
    bool sources, cacheIsFolders, malformed;
    int result;
    const char* line;
  } cases[] = {
      {"cached names are folders", true, true, false, -6, "Failed to operate calibration file"},
      {"nothing to read", false, false, false, 0, "Failed to read calibration file"},
      {"malformed source", true, false, true, 0, "Failed to read calibration file"},
  };
  for (const Case& k : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (k.sources) {
      Source("calibration.txt", k.malformed ? TextWithDc("35x") : FullCalibrationText());
      // The malformed text stands alone: a sound record beside it would take precedence for the
      // distance.
      if (!k.malformed) Source("calibration.bin", CalibrationRecord().Bytes());
    }
    // A folder occupying the target's name makes the copy fail although the sources are sound,
    // which gives -6 and not 0.
    if (k.cacheIsFolders) {
      fs::create_directories(root_ / "Cache" / "calibration.txt");
      fs::create_directories(root_ / "Cache" / "calibration.bin");
    }
    EXPECT_EQ(Initialize(), k.result) << k.name;
    EXPECT_EQ(LiveDc(), CalibrationParameters().Model().cameraDistance) << k.name;
    const std::string log = Log();
    EXPECT_NE(log.find(k.line), std::string::npos) << k.name << "\n" << log;
    EXPECT_NE(log.find("Initialize Failed (" + std::to_string(k.result) + ")"), std::string::npos) << k.name;
  }
}

TEST_F(EngineCalibration, EngineWithoutRootLeavesTheWorkingFolderAlone) {
  Source("calibration.txt", FullCalibrationText());
  const fs::path previous = fs::current_path();
  // With the root as working folder, an engine that took a missing root for a relative path would
  // find Calib here and create its folders here, where the checks below look for them.
  fs::current_path(root_);
  for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
    const std::string name = missing == nullptr ? "null" : "empty";
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(KXInitialize(missing, "1.5", true), -1) << name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (missing != nullptr) {
      EXPECT_NE(err.find(", E, Root folder is empty\n"), std::string::npos) << err;
    }
    EXPECT_EQ(KXUpdateCalibParams(), 0) << name;
    EXPECT_EQ(quarra::CurrentEngine()->UpdateCalibrationFile(), 0) << name;
    for (const char* folder : {"Log", "Cache", "Output"}) EXPECT_FALSE(fs::exists(root_ / folder)) << name << folder;
  }
  // Steps out of the folder before TearDown deletes it.
  fs::current_path(previous);
  EXPECT_EQ(LiveDc(), CalibrationParameters().Model().cameraDistance);
}

TEST_F(EngineCalibration, ScanStartKeepsTheLiveModelWhenAFileDoesNotRead) {
  Source("calibration.txt", FullCalibrationText());
  ASSERT_EQ(Initialize(), 1);
  auto engine = quarra::CurrentEngine();
  ::testing::internal::CaptureStdout();
  // Good optics, then a broken table: nothing of it may reach the live model.
  Source("calibration.txt", TextWithDc("3999").replace(FullCalibrationText().find("2 2 2"), 5, "0 2 2"));
  EXPECT_EQ(engine->UpdateCalibrationFile(), 0);
  EXPECT_EQ(LiveDc(), 3500.5f);
  EXPECT_EQ(Live().LoadedCalibrationText(), FullCalibrationText());

  // A "TBD" file brings only its colour correction; the optics stay the live ones.
  Source("calibration.txt", "Optical_Engine_SN: A System_Parameter_Version: TBD CCM: 9 9 9 9 9 9 9 9 9");
  EXPECT_EQ(engine->UpdateCalibrationFile(), 1);
  EXPECT_EQ(LiveDc(), 3500.5f);
  // The new file names no table, so these 24 values are those loaded at initialisation.
  EXPECT_EQ(Live().Model().lut.values.size(), 24u);
  EXPECT_EQ(Live().Model().colourCorrectionMatrix[0], 9);

  // The cached text is a plain file by now; a folder in its place makes the next copy fail.
  fs::remove(root_ / "Cache" / "calibration.txt");
  fs::create_directories(root_ / "Cache" / "calibration.txt");
  EXPECT_EQ(engine->UpdateCalibrationFile(), -6);
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
