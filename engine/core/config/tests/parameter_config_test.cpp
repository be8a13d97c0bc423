/*
 * Exercises the configuration loader and the parameter registry together: the file tests edit a
 * JSON document, write it out, load it and compare the bound records, the published values and the
 * captured log. A value in a document is chosen to differ from the record's default, so an applied
 * entry can be told from an ignored one. Records must be bound before the load that should change
 * them. The registry is process-wide, so the last two tests, which use no fixture, clear it
 * themselves at both ends.
 */
#include <unistd.h>

#include "engine/core/config/JsonFile.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/core/config/tests/parameter_fixture.h"

using quarra::ParameterManager;
using quarra::ParameterSubject;
using quarra::SystemParameters;
using quarra::testing::LogCapture;

namespace {

// One row of the version table. The name becomes the suffix of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct VersionCase {
  const char* name;
  nlohmann::json version;  // null: no "Version" member
  bool accepted;
  // Null skips the log check; otherwise this must be the only line logged, word for word.
  const char* message;
};

class ConfigVersion : public ParameterTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ConfigVersion, AcceptsOnlyCurrentVersionsAndAppliesNothingOtherwise) {
  records_.BindAll();
  auto doc = Document();
  // Removing the member first lets a null row test a file with no version at all, rather than one
  // holding a JSON null.
  doc.erase("Version");
  if (!GetParam().version.is_null()) doc["Version"] = GetParam().version;
  doc["AlgorithmParameters"] = {{"enable", true}, {"pointCullingEnable", {{"value", false}}}};
  LogCapture log;
  EXPECT_EQ(ParameterManager::Instance().LoadConfigFile(Write(doc.dump())), GetParam().accepted);
  // The flag defaults to true and the file sets it to false, so it ends as the negation of
  // accepted. A loader that applied sections before checking the version would fail the refused
  // rows here.
  EXPECT_EQ(SystemParameters::Instance().Algorithm().Copy().pointCullingEnable, !GetParam().accepted);
  if (GetParam().message) {
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().message);
  }
}

// Version 1.1 is the lowest accepted row, and 2.0 passes although its minor is 0, so the minor
// number matters only within major 1. A member of the wrong type is reported as missing: true is
// refused as a minor version, although an integer parameter takes true as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigVersion,
    ::testing::Values(
        VersionCase{"v1_0", {{"major", 1}, {"minor", 0}}, false,
                    "The current configuration version is out of date. Please update to the latest configuration"},
        VersionCase{"v1_1", {{"major", 1}, {"minor", 1}}, true, nullptr},
        VersionCase{"v2_0", {{"major", 2}, {"minor", 0}}, true, nullptr},
        VersionCase{"noVersion", nullptr, false, "Failed to find config version"},
        VersionCase{"versionNotObject", 11, false, "Missing major version"},
        VersionCase{"noMajor", {{"minor", 1}}, false, "Missing major version"},
        VersionCase{"noMinor", {{"major", 1}}, false, "Missing minor version"},
        VersionCase{"majorString", {{"major", "2"}, {"minor", 0}}, false, "Missing major version"},
        VersionCase{"minorBoolean", {{"major", 1}, {"minor", true}}, false, "Missing minor version"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterTest, DisabledSectionsApplyAndLogNothing) {
  records_.BindAll();
  int changes = 0;
  // Registered after BindAll because each Bind publishes; a count above zero could then come only
  // from the load.
  ParameterSubject::Instance().AddChangeObserver([&] { ++changes; });
  auto doc = Document();
  doc["RangeImageParameters"]["maxDepth"] = {{"value", 3.0}};
  LogCapture log;
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(Write(doc.dump())));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(records_.rangeImage.Copy().maxDepth, 11.0f);
}

TEST_F(ParameterTest, ValueConversionsAndMalformedEntries) {
  records_.BindAll();
  auto doc = Document();
  // 2.9 is cut to 2, not rounded to 3, and true becomes 1. 1e12 is beyond the 32-bit maximum of
  // 2147483647, so the interval keeps its default of 30 instead of wrapping.
  doc["AlgorithmParameters"] = {{"enable", true},
                                {"rangeImagingVerticalDownsampling", {{"value", 2.9}}},
                                {"pointCullingEnable", {{"value", 0}}},  // a number is no bool
                                {"bundleAdjustmentEnable", {{"value", false}}},
                                {"normalBundleAdjustFrameInterval", {{"value", 1e12}}},  // no int holds it
                                {"asyncBundleAdjustFrameInterval", {{"value", true}}}};
  // Float parameters take booleans and integers, so true gives 1.0 and -3 gives -3.0, but the
  // string "0.5" is not parsed as a number. 1e300 fits a double yet exceeds the float limit of
  // about 3.4e38, so maxFeatureDist stays at 0.015.
  doc["FeatureCloudParameters"] = {{"enable", true},
                                   {"featureRadius", {{"value", true}}},
                                   {"pointSpacing", {{"value", "0.5"}}},
                                   {"featureSpacing", 4.0},  // bare number, no "value"
                                   {"ransacInlierThreshold", {{"value", -3}}},
                                   {"featuresIni", {{"value", 100}}},
                                   {"maxFeatureDist", {{"value", 1e300}}},
                                   {"ransacIterations", {{"value", 7}, {"note", "ignored"}}}};
  LogCapture log;
  // Rejected entries do not fail the load; the good entries beside them in the same section still
  // apply.
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(Write(doc.dump())));

  auto algo = SystemParameters::Instance().Algorithm().Copy();
  EXPECT_EQ(algo.rangeImagingVerticalDownsampling, 2);
  EXPECT_TRUE(algo.pointCullingEnable);
  EXPECT_FALSE(algo.bundleAdjustmentEnable);
  EXPECT_EQ(algo.normalBundleAdjustFrameInterval, 30);
  EXPECT_EQ(algo.asyncBundleAdjustFrameInterval, 1);

  auto feature = records_.featureCloud.Copy();
  EXPECT_EQ(feature.featureRadius, 1.0f);
  EXPECT_EQ(feature.pointSpacing, 0.3f);
  EXPECT_EQ(feature.featureSpacing, 1.0f);
  EXPECT_EQ(feature.ransacInlierThreshold, -3.0f);
  EXPECT_EQ(feature.featuresIni, 100);
  EXPECT_EQ(feature.maxFeatureDist, 0.015f);
  EXPECT_EQ(feature.ransacIterations, 7);

  for (const char* key : {"pointCullingEnable", "normalBundleAdjustFrameInterval", "pointSpacing",
                          "featureSpacing", "maxFeatureDist"})
    EXPECT_EQ(log.Count(std::string("Failed to find value for param ") + key), 1) << key;
  // The total also shows that no other complaint was logged: the five rejected values account for
  // every line.
  EXPECT_EQ(log.Lines().size(), 5u);
}

TEST_F(ParameterTest, MissingSectionsEntriesAndParametersKeepValues) {
  records_.BindAll();
  // Built by hand instead of from Document(), so that whole sections are absent rather than merely
  // disabled.
  nlohmann::json doc = {{"Version", {{"major", 1}, {"minor", 2}}},
                        {"RefineParameters", {{"enable", true}, {"resolution", {{"value", 0.25}}}}},
                        {"PointCloudParameters", {{"enable", "yes"}, {"pointSpacing", {{"value", 1.0}}}}},
                        {"RangeImageParameters", {{"pointCloudLowerLimit", {{"value", 5}}}}}};
  LogCapture log;
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(Write(doc.dump())));
  EXPECT_EQ(records_.refine.Copy().resolution, 0.25f);
  EXPECT_EQ(records_.refine.Copy().roiResolution, 0.07f);
  // The enable entry has to be a boolean: "yes" is treated like no entry at all, and both sections
  // are skipped, leaving 0.05 and 600 in place of 1.0 and 5.
  EXPECT_EQ(records_.pointCloud.Copy().pointSpacing, 0.05f);
  EXPECT_EQ(records_.rangeImage.Copy().pointCloudLowerLimit, 600);
  EXPECT_EQ(log.Count("Failed to find module entry ExternalParameters"), 1);
  EXPECT_EQ(log.Count("Failed to find enable entry for module PointCloudParameters"), 1);
  EXPECT_EQ(log.Count("Failed to find enable entry for module RangeImageParameters"), 1);
  EXPECT_EQ(log.Count("Failed to find param roiResolution for module RefineParameters"), 1);
  // A lookup in an unknown module logs the miss and returns the caller's fallback, here 5.
  EXPECT_EQ(ParameterManager::Instance().GetParameter("Nowhere", "x", 5), 5);
  EXPECT_EQ(log.Count("Failed to find module entry Nowhere"), 1);
}

// One row of the text table: the prefix and suffix are put around a valid document. A null message
// leaves the log unchecked.
struct TextCase {
  const char* name;
  std::string prefix, suffix;
  bool accepted;
  const char* message;
};

class ConfigText : public ParameterTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ConfigText, ParsesFirstValueOnly) {
  records_.BindAll();
  auto doc = Document();
  // textureMapping defaults to false, so it turns true only when the text was parsed and the
  // section applied.
  doc["RefineParameters"] = {{"enable", true}, {"textureMapping", {{"value", true}}}};
  LogCapture log;
  auto path = Write(GetParam().prefix + doc.dump(2) + GetParam().suffix);
  EXPECT_EQ(ParameterManager::Instance().LoadConfigFile(path), GetParam().accepted);
  EXPECT_EQ(records_.refine.Copy().textureMapping, GetParam().accepted);
  if (GetParam().message) {
    EXPECT_EQ(log.Count(GetParam().message), 1);
  }
}

// A UTF-8 byte order mark is skipped and text after the first complete value is ignored, but a
// comment in front is a parse error because the value has not begun yet.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigText,
    ::testing::Values(TextCase{"plain", "", "", true, nullptr},
                      TextCase{"byteOrderMark", "\xEF\xBB\xBF", "", true, nullptr},
                      TextCase{"trailingText", "", " trailing {garbage", true, nullptr},
                      TextCase{"leadingComment", "// settings\n", "", false, "JSON parse error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterTest, TruncatedAndMissingFilesFail) {
  records_.BindAll();
  LogCapture log;
  // The text stops inside the Version object, so the parser meets the end of input before any
  // value is complete.
  EXPECT_FALSE(ParameterManager::Instance().LoadConfigFile(Write(R"({"Version": {"major": 1,)")));
  EXPECT_EQ(log.Count("JSON parse error: "), 1);
  nlohmann::json doc = 1;
  // Load is called directly because LoadConfigFile takes only a path and gives no view of the
  // target document.
  EXPECT_FALSE(quarra::JsonFile::Load(doc, folder_ / "absent.json"));
  EXPECT_EQ(log.Count("Cannot open configuration file: " + (folder_ / "absent.json").string()), 1);
  EXPECT_EQ(doc, 1) << "a file that cannot be opened leaves the document alone";
}

TEST_F(ParameterTest, BindPublishesAtOnceAndEveryLoadPublishesAgain) {
  int changes = 0;
  // Registered before BindAll, unlike in the disabled-sections test, so that the publish made by
  // each of the seven binds is counted.
  ParameterSubject::Instance().AddChangeObserver([&] { ++changes; });
  records_.BindAll();
  EXPECT_EQ(changes, 7);
  auto range = ParameterSubject::Instance().Get<quarra::RangeImageParameters>("RangeImageParameters");
  EXPECT_EQ(range.pointCloudLowerLimit, 600);
  EXPECT_EQ(range.globalSmoothFactors[3], 0.35f);
  EXPECT_EQ(ParameterSubject::Instance().Get<quarra::RefineParameters>("RefineParameters").holeFillingColor[2], 190);
  EXPECT_TRUE(ParameterManager::Instance().VerifyPublished());

  auto doc = Document();
  doc["AlgorithmParameters"] = {{"enable", true},
                                {"pointCullingEnable", {{"value", false}}},
                                {"normalBundleAdjustFrameInterval", {{"value", 10}}}};
  doc["RtsMergingCatalogsParameters"] = {{"enable", true},
                                         {"blockLength", {{"value", 20}}},
                                         {"margin", {{"value", 3}}}};
  auto path = Write(doc.dump());
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(path));
  // The second load brings identical values and still publishes; nothing compares old with new.
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(path));
  // Seven binds, then two loads with two enabled sections each: 7 + 2 * 2 = 11. Disabled sections
  // add nothing.
  EXPECT_EQ(changes, 7 + 2 * 2);
  auto algo = SystemParameters::Instance().Algorithm().Copy();
  EXPECT_FALSE(algo.pointCullingEnable);
  EXPECT_EQ(algo.normalBundleAdjustFrameInterval, 10);
  EXPECT_EQ(algo.slot7, 0.075f);
  EXPECT_EQ(algo.asyncBundleAdjustFrameInterval, 30);
  auto rts = records_.rts.Copy();
  EXPECT_EQ(rts.overlap, 3);
  EXPECT_EQ(rts.blockSize, 20.0f);
  // A block length of 20 at voxel size 0.2 would make 100 voxels, but the load changes only the
  // keys in the file.
  EXPECT_EQ(rts.voxelsPerBlock, 50) << "derived values wait for the render preset";
}

TEST_F(ParameterTest, UnboundModulesAreReportedNotThrown) {
  LogCapture log;
  EXPECT_THROW(ParameterSubject::Instance().Get<quarra::RefineParameters>("RefineParameters"), std::bad_any_cast);
  EXPECT_FALSE(ParameterManager::Instance().VerifyPublished());
  EXPECT_EQ(log.Count("Parameter module RangeImageParameters is not published"), 1);

  // A record published under another type does not count.
  ParameterSubject::Instance().Publish("RangeImageParameters", 5);
  // The module now has an entry, but std::any_cast needs the exact stored type, so an int fails
  // just as an absent value does.
  EXPECT_THROW(ParameterSubject::Instance().Get<quarra::RangeImageParameters>("RangeImageParameters"),
               std::bad_any_cast);

  auto doc = Document();
  doc["RefineParameters"] = {{"enable", true}, {"resolution", {{"value", 1.0}}}};
  // RefineParameters is enabled but bound to no record; the load still succeeds and the gap shows
  // only in the log.
  EXPECT_TRUE(ParameterManager::Instance().LoadConfigFile(Write(doc.dump())));
  EXPECT_EQ(log.Count("Parameter module RefineParameters is not published"), 1);
}

TEST(ParameterSubjectTest, SubscribersGetTheirOwnCopyInOrderAndClearDropsAll) {
  auto& subject = ParameterSubject::Instance();
  // Starts from an empty registry, since earlier tests in the same process share this instance.
  subject.Clear();
  std::vector<int> seen;
  subject.Subscribe<quarra::PointCloudParameters>("PointCloudParameters", [&](const quarra::PointCloudParameters& p) {
    seen.push_back(1 + p.slot2);
  });
  subject.Subscribe<quarra::PointCloudParameters>("PointCloudParameters", [&](const quarra::PointCloudParameters& p) {
    seen.push_back(2 + p.slot2);
  });
  // Subscribers are keyed by module and type together, so this one must stay silent when a
  // PointCloudParameters value is published under the same name.
  subject.Subscribe<int>("PointCloudParameters", [&](const int&) { seen.push_back(99); });
  subject.AddChangeObserver([&] { seen.push_back(0); });
  quarra::PointCloudParameters p;
  p.slot2 = 10;
  subject.Publish("PointCloudParameters", p);
  // With slot2 at 10 the subscribers add 1 + 10 and 2 + 10 in subscription order, and the
  // observer's 0 comes last because Publish notifies subscribers first.
  EXPECT_EQ(seen, (std::vector<int>{11, 12, 0}));
  subject.Clear();
  subject.Publish("PointCloudParameters", p);
  EXPECT_EQ(seen.size(), 3u);
  // The publish after the previous Clear stored a value again, so it is dropped here.
  subject.Clear();
}

TEST(ParameterSubjectTest, ReleaseDropsOnlyTheOwnersRegistrationsAndKeepsTheValues) {
  auto& subject = ParameterSubject::Instance();
  subject.Clear();
  // Only the addresses serve as owner tokens; the equal values show that owners are told apart by
  // address.
  const int gone = 0, stays = 0;
  std::vector<int> seen;
  subject.Subscribe<quarra::PointCloudParameters>(
      "PointCloudParameters", [&](const quarra::PointCloudParameters&) { seen.push_back(1); }, &gone);
  subject.Subscribe<quarra::PointCloudParameters>(
      "PointCloudParameters", [&](const quarra::PointCloudParameters&) { seen.push_back(2); }, &stays);
  subject.AddChangeObserver([&] { seen.push_back(3); }, &gone);
  subject.AddChangeObserver([&] { seen.push_back(4); });
  subject.Release(&gone);
  subject.Release(nullptr);  // registrations without an owner are nobody's to release
  subject.Publish("PointCloudParameters", quarra::PointCloudParameters{});
  // The subscriber of the other owner and the ownerless observer remain, so 1 and 3 are missing.
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
  EXPECT_TRUE(subject.Has<quarra::PointCloudParameters>("PointCloudParameters"));
  // The surviving lambdas refer to the local vector, so they must leave the registry before it is
  // destroyed.
  subject.Clear();
}

}  // namespace
