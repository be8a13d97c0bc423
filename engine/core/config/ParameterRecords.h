#pragma once
// The seven parameter modules of the scanning engine. Each record is a plain value
// (copied whole, no pointers) that lives in the object using it; the registry keeps
// the latest published copy under the record's module name, which is also the name
// of its section in "config.json". Slots named slotN are carried for their owners
// and not read by the parameter code.
#include <array>
#include <cstdint>
#include <string_view>

namespace quarra {

struct AlgorithmParameters {
  static constexpr std::string_view kModule = "AlgorithmParameters";
  std::int32_t rangeImagingVerticalDownsampling = 3;
  bool slot2 = false;
  std::int32_t slot3 = 5;
  float slot4 = 20.0f;
  float slot5 = 0.0f;
  float slot6 = 0.25f;
  float slot7 = 0.075f;
  float slot8 = 0.8f;
  bool pointCullingEnable = true;
  bool bundleAdjustmentEnable = true;
  std::int32_t asyncBundleAdjustFrameInterval = 30;
  std::int32_t normalBundleAdjustFrameInterval = 30;
};

struct FeatureCloudParameters {
  static constexpr std::string_view kModule = "FeatureCloudParameters";
  float featureRadius = 2.0f;
  float pointSpacing = 0.3f;
  float featureSpacing = 1.0f;
  std::int32_t featuresIni = 512;
  float maxFeatureDist = 0.015f;
  std::int32_t ransacIterations = 500;
  float ransacInlierThreshold = 0.866f;
};

struct GroupedViewsParameters {
  static constexpr std::string_view kModule = "GroupedViewsParameters";
  float minInliersRatio = 0.5f;
  bool slot2 = true;
  float maxDistance = 0.02f;
  float slot4 = 0.1f;
  std::int32_t typicalNbPointsInCapture = 4500;
  float ratioForSingleViewSplitting = 0.2f;
  float slot7 = 4.0f;
  std::int32_t maxNbPointCloudMerged = 10;
  // The value every environment preset but 0 and 100 writes, so the record is
  // defined before any preset or file sets it.
  float maxDispalceMentScore = 1.0f;
};

struct PointCloudParameters {
  static constexpr std::string_view kModule = "PointCloudParameters";
  float pointSpacing = 0.05f;
  std::int32_t slot2 = 5;
};

struct RangeImageParameters {
  static constexpr std::string_view kModule = "RangeImageParameters";
  float depthBias = 6.5f;
  float slot2 = 3.0f;
  std::int32_t pointCloudLowerLimit = 600;
  float minStrength = 2.0f;
  std::int32_t slot5 = 4;
  std::int32_t slot6 = 4;
  float maxDepth = 11.0f;
  float adaptiveSmoothFactor = 0.4f;
  std::array<float, 6> globalSmoothFactors{0.4f, 0.4f, 0.4f, 0.35f, 0.35f, 0.35f};
  std::int32_t adaptiveRangeLimit = 20;
  float fineSmoothFactor = 0.25f;
  std::int32_t fineRangeLimit = 15;
  std::int32_t adaptiveTemplateSize = 17;
  std::int32_t fineTemplateSize = 7;
};

struct RefineParameters {
  static constexpr std::string_view kModule = "RefineParameters";
  float resolution = 0.1f;
  float roiResolution = 0.07f;
  float simplificationDistance = 0.004f;
  bool skipEraseUnconnectedComponentsInRegion = false;
  bool skipHoleCleanerInRegion = false;
  bool skipHoleFillingInRegion = false;
  bool removeSmallHandles = true;
  bool modelBoundaryCleaning = true;
  bool textureMapping = false;
  bool forceUpdate = false;
  bool keepFilledHoles = true;
  std::array<std::uint8_t, 3> holeFillingColor{190, 190, 190};
  bool slot14 = true;
  bool isGPUPoisson = true;
};

// 22 four-byte slots. Slots 6 to 21 are the per-block template of the live merging
// mesh; the merging module gives them their meaning.
struct RtsMergingCatalogsParameters {
  static constexpr std::string_view kModule = "RtsMergingCatalogsParameters";
  std::int32_t margin = 2;
  float worldLength = 300.0f;
  float blockLength = 10.0f;
  float voxelSize = 0.2f;
  std::int32_t blockVoxelCount = 50;
  std::array<float, 3> slot6to8{0.0f, 0.0f, 0.0f};
  std::int32_t slot9 = 0;
  std::array<std::int32_t, 5> slot10to14{0, 0, 0, 0, 0};
  float templateVoxelSize = 0.2f;
  float voxelDiagonal = 0.2f * 1.7321f;
  float slot17 = 0.25f;
  float slot18 = 0.075f;
  float slot19 = 0.8f;
  std::int32_t slot20 = 0;
  float slot21 = 0.0f;
  float resolution = 0.2f;
};
static_assert(sizeof(RtsMergingCatalogsParameters) == 22 * 4);
static_assert(sizeof(RangeImageParameters) == 19 * 4);

}  // namespace quarra
