/*
 * Drives the shared ParameterManager against seven bound records and checks both the values its
 * presets write and how many publications each module gets. SetUp fixes the order: the registry is
 * cleared, the start-up settings are stored while nothing is bound, and only then are the records
 * bound and the counting subscribers attached. A test calls a setter, reads the effect back
 * through the records or Environment(), and often captures the log to count messages. The manager
 * outlives each test, so a setting left behind by one test stays until SetUp stores it again.
 */
#include <unistd.h>

#include <map>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/core/config/tests/parameter_fixture.h"

using quarra::ParameterManager;
using quarra::ParameterSubject;
using quarra::SystemParameters;
using quarra::testing::LogCapture;

namespace {

class PresetTest : public ParameterTest {
 protected:
  void SetUp() override {
    ParameterTest::SetUp();
    // Start-up settings; the registry is empty, so no preset runs yet.
    auto& m = ParameterManager::Instance();
    m.SetAIMode(0);
    m.SetTipType(0);
    m.SetScanEnv(1);
    m.UpdateParamsForRangeImage(1);
    m.SetFeatureGradeForCatalog(0);
    // Bound only after the setters, so the records still hold their constructed values and a test
    // can tell what its own calls wrote.
    records_.BindAll();
    for (const char* module : {"RangeImageParameters", "RtsMergingCatalogsParameters", "GroupedViewsParameters",
                               "FeatureCloudParameters", "PointCloudParameters", "AlgorithmParameters",
                               "RefineParameters"})
      CountPublications(module);
  }

  // Counts publications per module from now on (bound records are of these types).
  void CountPublications(const std::string& module) {
    auto& s = ParameterSubject::Instance();
    // The callback sits in a shared registry but points into this fixture; TearDown clears the
    // registry while the map still exists. The name is captured by value because the argument is a
    // temporary string built from a literal in SetUp.
    auto count = [this, module](const auto&) { ++published_[module]; };
    // Subscribe needs the record type at compile time, hence one branch per module; a name that
    // matches none of them is silently not counted.
    if (module == "RangeImageParameters") s.Subscribe<quarra::RangeImageParameters>(module, count);
    if (module == "RtsMergingCatalogsParameters") s.Subscribe<quarra::RtsMergingCatalogsParameters>(module, count);
    if (module == "GroupedViewsParameters") s.Subscribe<quarra::GroupedViewsParameters>(module, count);
    if (module == "FeatureCloudParameters") s.Subscribe<quarra::FeatureCloudParameters>(module, count);
    if (module == "PointCloudParameters") s.Subscribe<quarra::PointCloudParameters>(module, count);
    if (module == "AlgorithmParameters") s.Subscribe<quarra::AlgorithmParameters>(module, count);
    if (module == "RefineParameters") s.Subscribe<quarra::RefineParameters>(module, count);
  }

  // A module gets an entry only with its first publication, so comparing the whole map also proves
  // that no other module published.
  std::map<std::string, int> published_;
};

// The range-image and refine modules are absent, so equality with this map also asserts that an
// environment change leaves them alone.
const std::map<std::string, int> kEnvironmentPublications = {
    {"RtsMergingCatalogsParameters", 1}, {"GroupedViewsParameters", 1}, {"FeatureCloudParameters", 1},
    {"PointCloudParameters", 1}, {"AlgorithmParameters", 1}};

TEST_F(PresetTest, EnvironmentDerivesGradesAndRunsFivePresets) {
  auto& m = ParameterManager::Instance();
  EXPECT_EQ(m.SetScanEnv(3), 1);
  EXPECT_EQ(m.Environment().algoComplexity, 1);
  // The default is 3, so 2 can only come from the preset that environment 3 ran.
  EXPECT_EQ(SystemParameters::Instance().Algorithm().Copy().rangeImagingVerticalDownsampling, 2);
  EXPECT_EQ(records_.groupedViews.Copy().ratioForSingleViewSplitting, 0.5f);
  EXPECT_TRUE(m.IsEnvTypeThreeOrFour());

  EXPECT_EQ(m.SetScanEnv(2), 1);
  EXPECT_EQ(m.Environment().icpGrade, 1);
  auto grouped = records_.groupedViews.Copy();
  EXPECT_EQ(grouped.maxNbPointCloudMerged, 150);
  EXPECT_EQ(grouped.minInliersRatio, 0.4f);
  EXPECT_EQ(grouped.maxDistance, 0.025f);

  // 100 keeps both grades; the grouped-views preset applies only the tip settings.
  m.SetTipType(1);
  // SetTipType has itself published the grouped views; clearing here limits the counts to the
  // SetScanEnv(100) call.
  published_.clear();
  LogCapture log;
  EXPECT_EQ(m.SetScanEnv(100), 1);
  EXPECT_EQ(m.Environment().envType, 100);
  EXPECT_EQ(m.Environment().icpGrade, 1);
  EXPECT_EQ(m.Environment().algoComplexity, 0);
  EXPECT_EQ(published_, kEnvironmentPublications);
  grouped = records_.groupedViews.Copy();
  // 150 is left from environment 2, while maxDistance has moved from that environment's 0.025 to
  // the 0.04 of tip 1.
  EXPECT_EQ(grouped.maxNbPointCloudMerged, 150);
  EXPECT_EQ(grouped.maxDistance, 0.04f);
  EXPECT_EQ(grouped.typicalNbPointsInCapture, 2835);
  // Unlike 7 in the next test, 100 is an accepted environment and logs nothing.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(m.IsEnvTypeThreeOrFour());
}

TEST_F(PresetTest, UnexpectedEnvironmentIsStoredLoggedAndStillPublishes) {
  auto& m = ParameterManager::Instance();
  // Environment 2 sets icpGrade to 1, which gives the unexpected value a known grade to keep.
  m.SetScanEnv(2);
  published_.clear();
  LogCapture log;
  EXPECT_EQ(m.SetScanEnv(7), 1);
  EXPECT_EQ(m.Environment().envType, 7);
  EXPECT_EQ(m.Environment().icpGrade, 1);
  // One call logs the message twice, and the count is exact.
  EXPECT_EQ(log.Count("Unexpected extern env 7"), 2);
  EXPECT_EQ(published_, kEnvironmentPublications);

  // The range-image preset keeps its environment values but still takes the aperture.
  EXPECT_TRUE(m.UpdateParamsForRangeImage(0));
  EXPECT_EQ(log.Count("Unexpected Env 7"), 1);
  EXPECT_EQ(records_.rangeImage.Copy().depthBias, 4.5f);
  // Environment 2 would give 1200 here, but SetScanEnv does not run the range-image preset, so its
  // value never reached this record.
  EXPECT_EQ(records_.rangeImage.Copy().pointCloudLowerLimit, 600);
}

TEST_F(PresetTest, ApertureFollowsTheCurrentEnvironment) {
  auto& m = ParameterManager::Instance();
  m.SetScanEnv(2);
  // Drops the five publications of SetScanEnv, leaving only what the aperture call causes.
  published_.clear();
  EXPECT_TRUE(m.UpdateParamsForRangeImage(0));
  EXPECT_EQ(published_, (std::map<std::string, int>{{"RangeImageParameters", 1}}));
  auto r = records_.rangeImage.Copy();
  EXPECT_EQ(r.depthBias, 4.5f);
  EXPECT_EQ(r.slot2, 0.5f);
  EXPECT_EQ(r.pointCloudLowerLimit, 1200);
  EXPECT_EQ(r.minStrength, 50.0f);
  EXPECT_EQ(r.slot5, 4);
  EXPECT_EQ(r.slot6, 2);
  EXPECT_EQ(r.maxDepth, 11.0f);
  EXPECT_EQ(r.adaptiveSmoothFactor, 0.4f);

  LogCapture log;
  EXPECT_TRUE(m.UpdateParamsForRangeImage(5));
  EXPECT_EQ(log.Count("Unexpected Aper 5"), 1);
  // An unknown aperture is stored and logged, but the value written for aperture 0 stays.
  EXPECT_EQ(records_.rangeImage.Copy().depthBias, 4.5f);
  EXPECT_EQ(m.Environment().apertureType, 5);
}

TEST_F(PresetTest, TipSettingsWinOverTheEnvironment) {
  auto& m = ParameterManager::Instance();
  m.SetScanEnv(1);
  EXPECT_EQ(m.SetTipType(1), 1);
  auto g = records_.groupedViews.Copy();
  EXPECT_EQ(g.minInliersRatio, 0.035f);
  EXPECT_EQ(g.maxDistance, 0.04f);
  EXPECT_EQ(g.typicalNbPointsInCapture, 2835);
  EXPECT_TRUE(m.IsTipTypeOne());

  LogCapture log;
  EXPECT_EQ(m.SetTipType(3), 1);
  EXPECT_EQ(log.Count("Unexpected tip 3"), 1);
  // The preset still runs for an unknown tip: maxDistance goes from 0.04 back to 0.035, while
  // typicalNbPointsInCapture keeps what tip 1 wrote.
  EXPECT_EQ(records_.groupedViews.Copy().maxDistance, 0.035f);
  EXPECT_EQ(records_.groupedViews.Copy().typicalNbPointsInCapture, 2835);
}

TEST_F(PresetTest, FeatureGradeFollowsTheScannedCatalog) {
  auto& m = ParameterManager::Instance();
  for (int catalog : {3, 4, 0, 1, 6, 101}) {
    // A file may have changed featuresIni; every feature-match preset resets it.
    records_.featureCloud.Modify([](auto& p) { p.featuresIni = 100; });
    ParameterSubject::Instance().Publish("FeatureCloudParameters", records_.featureCloud.Copy());
    EXPECT_EQ(m.SetFeatureGradeForCatalog(catalog), 1);
    auto f = records_.featureCloud.Copy();
    // Catalogs 3 and 4 share one set of values and the other listed catalogs share the second; the
    // order of the loop makes the preset switch from one set to the other.
    const bool implant = catalog == 3 || catalog == 4;
    EXPECT_EQ(f.featuresIni, 512);
    EXPECT_EQ(f.featureRadius, implant ? 1.5f : 2.0f) << catalog;
    EXPECT_EQ(f.ransacIterations, 800);
    EXPECT_EQ(f.ransacInlierThreshold, implant ? 1.299f : 1.732f);
    EXPECT_EQ(f.maxFeatureDist, implant ? 0.01f : 0.015f);
  }
}

TEST_F(PresetTest, ProductConstantsAreSinglePrecisionProducts) {
  auto& m = ParameterManager::Instance();
  // Volatile operands make the multiplication happen at run time in float. The comparisons are
  // exact, so a constant rounded differently, even in the last bit of 0.2f * 1.7321f (about
  // 0.34642), fails.
  volatile float a = 0.75f, b = 0.3f, v = 0.2f, d = 1.7321f;
  m.SetFeatureGradeForCatalog(3);
  EXPECT_EQ(records_.featureCloud.Copy().pointSpacing, a * b);
  m.SetScanEnv(1);
  auto rts = records_.rts.Copy();
  EXPECT_EQ(rts.blockTemplate.rampHalfWidth, v * d);
  // The default record must carry the same product as the preset, bit for bit.
  EXPECT_EQ(quarra::RtsMergingCatalogsParameters{}.blockTemplate.rampHalfWidth, v * d);
  EXPECT_EQ(rts.voxelsPerBlock, 50);
  EXPECT_EQ(rts.voxelSize, 0.2f);
  EXPECT_EQ(rts.blockTemplate.voxelSize, 0.2f);
  EXPECT_EQ(rts.resolution, 0.2f);
  EXPECT_EQ(records_.pointCloud.Copy().pointSpacing, 0.05f);
}

TEST_F(PresetTest, SettersBeforeBindingStoreTheSettingAndSkipPresets) {
  // Undoes the binding done in SetUp, so the setters find no module to write to.
  ParameterSubject::Instance().Clear();
  auto& m = ParameterManager::Instance();
  LogCapture log;
  EXPECT_EQ(m.SetTipType(1), 0);
  EXPECT_EQ(m.SetScanEnv(2), 0);
  EXPECT_FALSE(m.UpdateParamsForRangeImage(0));
  EXPECT_EQ(m.SetFeatureGradeForCatalog(4), 0);
  m.SetAIMode(1);
  auto env = m.Environment();
  EXPECT_EQ(env.tipType, 1);
  EXPECT_EQ(env.envType, 2);
  EXPECT_EQ(env.icpGrade, 1);
  EXPECT_EQ(env.apertureType, 0);
  EXPECT_EQ(env.featureGrade, 2);
  // SetTipType and SetScanEnv each try the grouped-views preset once, which makes two messages.
  EXPECT_EQ(log.Count("Parameter module GroupedViewsParameters is not published"), 2);
  // A skipped preset must not create the module as a side effect.
  EXPECT_FALSE(ParameterSubject::Instance().Has<quarra::GroupedViewsParameters>("GroupedViewsParameters"));
}

TEST_F(PresetTest, AiModeQueries) {
  auto& m = ParameterManager::Instance();
  struct Case {
    int mode;
    bool classification, segmentation;
  };
  for (Case c : {Case{0, true, true}, Case{1, false, true}, Case{2, false, false}, Case{-1, false, false}}) {
    m.SetAIMode(c.mode);
    EXPECT_EQ(m.IsClassificationEnabled(), c.classification) << c.mode;
    EXPECT_EQ(m.IsSegmentationEnabled(), c.segmentation) << c.mode;
  }
  // Nothing clears the map in this test, so this also relies on SetUp leaving it empty.
  EXPECT_TRUE(published_.empty()) << "the AI mode publishes nothing";
  // The loop ends with mode -1, which would otherwise stay in the shared manager.
  m.SetAIMode(0);
}

TEST_F(PresetTest, ExternalParametersFallBackToStartUpSettings) {
  auto& m = ParameterManager::Instance();
  // All three settings start away from their start-up values, so a fallback to 0 cannot be
  // mistaken for a setting that was never touched.
  m.SetAIMode(2);
  m.SetTipType(1);
  m.SetScanEnv(3);
  auto doc = Document();
  // Replaces the disabled section with one that names only envType; the AI mode and the tip are
  // missing on purpose.
  doc["ExternalParameters"] = {{"enable", true}, {"envType", {{"value", 2}}}};
  published_.clear();
  LogCapture log;
  EXPECT_TRUE(m.LoadConfigFile(Write(doc.dump())));
  auto env = m.Environment();
  EXPECT_EQ(env.aiMode, 0);
  EXPECT_EQ(env.tipType, 0);
  EXPECT_EQ(env.envType, 2);
  EXPECT_EQ(env.icpGrade, 1);
  // Environment 3 had raised this to 1; the loaded environment 2 derives it again.
  EXPECT_EQ(env.algoComplexity, 0);
  EXPECT_EQ(log.Count("Failed to find param AI for module ExternalParameters"), 1);
  // The tip preset runs once on its own and once among the five.
  EXPECT_EQ(published_["GroupedViewsParameters"], 2);
  EXPECT_EQ(published_["AlgorithmParameters"], 1);
  EXPECT_EQ(records_.groupedViews.Copy().maxNbPointCloudMerged, 150);
  // Tip 1 had written 2835, so 4500 shows that the fallback to tip 0 really ran its preset.
  EXPECT_EQ(records_.groupedViews.Copy().typicalNbPointsInCapture, 4500);
}

}  // namespace
