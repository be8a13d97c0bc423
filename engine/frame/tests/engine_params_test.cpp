/*
 * Drives the KX entry points on a temporary root folder and checks that configuration values and
 * device settings arrive in the parameter records. A setter returns 0 when there is no engine to
 * reach and 1 when its value gets to an engine's records. The parameter singletons outlive each
 * test, so the tests that change device settings finish by setting them again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"

namespace fs = std::filesystem;
using quarra::ParameterManager;
using quarra::ParameterSubject;
using quarra::SystemParameters;

namespace {

class EngineParams : public ::testing::Test {
 protected:
  // Leaves the engine uninitialised, so a test can write its configuration before calling
  // KXInitialize.
  void SetUp() override {
    root_ = quarra::testing::MakeTempFolder("engine_params");
    quarra::testing::WriteCalibration(root_);
  }
  // The log file lies under the root, so the engine is released and logging shut down before the
  // folder is deleted. The last test has already made both calls itself, so they must tolerate
  // being repeated.
  void TearDown() override {
    KXRelease();
    quarra::ShutdownLoggingForTesting();
    fs::remove_all(root_);
  }
  void WriteConfig(const std::string& text) {
    fs::create_directories(root_ / "Config");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // initialisation reads it.
    std::ofstream(root_ / "Config" / "config.json") << text;
  }
  fs::path root_;
};

TEST_F(EngineParams, SettersBeforeAnyEngineKeepTheSetting) {
  // Dropping the engine and the registered records leaves the setters nothing to update. The 0
  // they return does not mean the value is lost: the manager's environment still holds it.
  KXRelease();
  ParameterSubject::Instance().Clear();
  EXPECT_EQ(KXSetTipType(1), 0);
  EXPECT_EQ(KXSetCurrentScanEnv(2), 0);
  EXPECT_EQ(KXSetApertureType(0), 0);
  KXSetAIMode(1);
  auto env = ParameterManager::Instance().Environment();
  EXPECT_EQ(env.tipType, 1);
  EXPECT_EQ(env.envType, 2);
  EXPECT_EQ(env.apertureType, 0);
  EXPECT_EQ(env.aiMode, 1);
  KXSetTipType(0);
  KXSetCurrentScanEnv(1);
  KXSetApertureType(1);
  KXSetAIMode(0);
}

TEST_F(EngineParams, InitializeBindsTheRecordsAndLoadsTheConfiguration) {
  WriteConfig(R"({"Version": {"major": 1, "minor": 1},
                  "AlgorithmParameters": {"enable": true,
                      "pointCullingEnable": {"value": false},
                      "normalBundleAdjustFrameInterval": {"value": 10}},
                  "RefineParameters": {"enable": true, "textureMapping": {"value": true}}})");
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  auto algo = SystemParameters::Instance().Algorithm().Copy();
  EXPECT_FALSE(algo.pointCullingEnable);
  EXPECT_EQ(algo.normalBundleAdjustFrameInterval, 10);
  // The configuration omits this key, so the record keeps its default of 30 while its neighbour
  // takes 10 from the file.
  EXPECT_EQ(algo.asyncBundleAdjustFrameInterval, 30);

  auto engine = quarra::CurrentEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->RefineRecord().Copy().textureMapping);
  // The other modules hold the construction values, published by their binding.
  EXPECT_TRUE(ParameterManager::Instance().VerifyPublished());
  auto& subject = ParameterSubject::Instance();
  EXPECT_EQ(subject.Get<quarra::RtsMergingCatalogsParameters>("RtsMergingCatalogsParameters").extent, 300.0f);
  EXPECT_EQ(subject.Get<quarra::GroupedViewsParameters>("GroupedViewsParameters").typicalNbPointsInCapture, 4500);
  EXPECT_EQ(subject.Get<quarra::RangeImageParameters>("RangeImageParameters").depthBias, 6.5f);

  // The setters now reach the engine's records.
  EXPECT_EQ(KXSetCurrentScanEnv(2), 1);
  EXPECT_EQ(KXSetApertureType(0), 1);
  EXPECT_EQ(engine->RangeImageRecord().Copy().pointCloudLowerLimit, 1200);
  EXPECT_EQ(engine->RangeImageRecord().Copy().depthBias, 4.5f);
  EXPECT_EQ(KXSetTipType(1), 1);
  // Down from the 4500 that was published at binding.
  EXPECT_EQ(engine->Catalogs().GroupedViewsRecord().Copy().typicalNbPointsInCapture, 2835);

  // A new engine binds afresh; the old one's records receive nothing more.
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  // The first engine is still held by the local pointer, so its records can be compared with the
  // new ones. The new engine starts again at 4500 despite the earlier setters, and the next setter
  // gives it 100 while the old record stays at 150.
  auto second = quarra::CurrentEngine();
  EXPECT_EQ(second->Catalogs().GroupedViewsRecord().Copy().typicalNbPointsInCapture, 4500);
  EXPECT_EQ(KXSetCurrentScanEnv(1), 1);
  EXPECT_EQ(second->Catalogs().GroupedViewsRecord().Copy().maxNbPointCloudMerged, 100);
  EXPECT_EQ(engine->Catalogs().GroupedViewsRecord().Copy().maxNbPointCloudMerged, 150);
  KXSetTipType(0);
  KXSetApertureType(1);
}

TEST_F(EngineParams, BrokenConfigurationStillInitialises) {
  WriteConfig("// not json\n{");
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  // The default, true, also shows that a false loaded by an earlier test in the same process does
  // not survive initialisation.
  EXPECT_TRUE(SystemParameters::Instance().Algorithm().Copy().pointCullingEnable);
  KXRelease();
  // Shutting logging down drains its queue; reading the file before that could miss the parse
  // error.
  quarra::ShutdownLoggingForTesting();
  std::ifstream in(root_ / "Log" / "Algo.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("JSON parse error: "), std::string::npos) << log;
}

}  // namespace
