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

// The per-block record of the live merging mesh (start-up values of its block
// template as defaults); the volumetric merging of one block is built from it.
struct VolumetricMergingParameters {
  float origin[3] = {0.0f, 0.0f, 0.0f};     // corner of the block's grid
  std::int32_t dimensions[3] = {0, 0, 0};   // cells per axis; the grid has one voxel more
  std::int32_t voxelOffset[3] = {0, 0, 0};  // first voxel of the block in the working volume
  float voxelSize = 0.2f;
  float rampHalfWidth = 0.2f * 1.7321f;
  float extraFront = 0.25f;
  float extraBack = 0.075f;
  float spare = 0.8f;  // passed on to the grid, not used
  std::int32_t nSmooth = 0;
  float blockEdge = 0.0f;  // edge of the probe lattice of the coverage test
};
static_assert(sizeof(VolumetricMergingParameters) == 16 * 4);

// The live merging meshes of all catalogs are built from this record (22 four-byte
// slots); the mesh derives the voxels per block and the block size itself.
struct RtsMergingCatalogsParameters {
  static constexpr std::string_view kModule = "RtsMergingCatalogsParameters";
  std::int32_t overlap = 2;   // key "margin"
  float extent = 300.0f;      // key "worldLength": edge of the cubic working volume
  float blockSize = 10.0f;    // key "blockLength"
  float voxelSize = 0.2f;
  std::int32_t voxelsPerBlock = 50;
  VolumetricMergingParameters blockTemplate;
  float resolution = 0.2f;  // not read by the mesh
};
static_assert(sizeof(RtsMergingCatalogsParameters) == 22 * 4);
static_assert(sizeof(RangeImageParameters) == 19 * 4);

}  // namespace quarra
