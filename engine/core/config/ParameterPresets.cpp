// The scan-environment presets of ParameterManager. Every real constant is the
// single-precision value nearest to the decimal written; the two products are
// single-precision products of single-precision factors.
#include "engine/core/util/Log.h"
#include "engine/core/config/ParameterManager.h"

namespace quarra {

void ParameterManager::SetAIMode(int mode) { aiMode_ = mode; }

int ParameterManager::SetTipType(int tipType) {
  std::lock_guard lock(mutex_);
  tipType_ = tipType;
  return UpdateParamsForGroupedViews() ? 1 : 0;
}

int ParameterManager::SetScanEnv(int envType) {
  std::lock_guard lock(mutex_);
  StoreEnvType(envType);
  return RunEnvironmentPresets() ? 1 : 0;
}

int ParameterManager::SetFeatureGradeForCatalog(int catalogId) {
  std::lock_guard lock(mutex_);
  featureGrade_ = (catalogId == 3 || catalogId == 4) ? 2 : 1;
  return UpdateParamsForFeatureMatch() ? 1 : 0;
}

void ParameterManager::StoreEnvType(int envType) {
  envType_ = envType;
  switch (envType) {
    case 0:
    case 1:
      icpGrade_ = 0;
      algoComplexity_ = 0;
      break;
    case 2:
      icpGrade_ = 1;
      algoComplexity_ = 0;
      break;
    case 3:
    case 4:
      icpGrade_ = 0;
      algoComplexity_ = 1;
      break;
    case 100:
      break;
    default:
      QLOG_ERROR("Unexpected extern env {}", envType);
      break;
  }
}

bool ParameterManager::RunEnvironmentPresets() {
  // Every preset runs even when an earlier one was skipped.
  bool ran = UpdateParamsForRender();
  ran = UpdateParamsForGroupedViews() && ran;
  ran = UpdateParamsForFeatureMatch() && ran;
  ran = UpdateParamsForPointCloud() && ran;
  ran = UpdateParamsForAlgoMode() && ran;
  return ran;
}

bool ParameterManager::UpdateParamsForRangeImage(int apertureType) {
  std::lock_guard lock(mutex_);
  apertureType_ = apertureType;
  RangeImageParameters p;
  if (!Current(p, "range-image preset")) return false;
  auto setEnv = [&p](float v2, int lowerLimit, float v4, int v5, int v6, float maxDepth) {
    p.slot2 = v2;
    p.pointCloudLowerLimit = lowerLimit;
    p.minStrength = v4;
    p.slot5 = v5;
    p.slot6 = v6;
    p.maxDepth = maxDepth;
  };
  const int env = envType_;
  switch (env) {
    case 1: setEnv(0.5f, 1000, 20.0f, 2, 2, 11.0f); break;
    case 2: setEnv(0.5f, 1200, 50.0f, 4, 2, 11.0f); break;
    case 3:
    case 4: setEnv(0.5f, 600, 20.0f, 2, 2, 11.0f); break;
    case 0:
    case 100: break;
    default: QLOG_ERROR("Unexpected Env {}", env); break;
  }
  if (apertureType == 0) {
    p.depthBias = 4.5f;
  } else if (apertureType == 1) {
    p.depthBias = 6.5f;
  } else {
    QLOG_ERROR("Unexpected Aper {}", apertureType);
  }
  ParameterSubject::Instance().Publish(std::string(RangeImageParameters::kModule), p);
  return true;
}

bool ParameterManager::UpdateParamsForGroupedViews() {
  std::lock_guard lock(mutex_);
  GroupedViewsParameters p;
  if (!Current(p, "grouped-views preset")) return false;
  struct EnvRow {
    int maxMerged;
    float splitRatio;
    float displacement;
    float inliers[3];
    float distance[3];
  };
  static constexpr EnvRow kEnv1{100, 0.6f, 1.0f, {0.4f, 0.4f, 0.4f}, {0.035f, 0.03f, 0.02f}};
  static constexpr EnvRow kEnv2{150, 0.6f, 1.0f, {0.3f, 0.4f, 0.4f}, {0.03f, 0.025f, 0.02f}};
  static constexpr EnvRow kEnv34{100, 0.5f, 1.0f, {0.4f, 0.4f, 0.4f}, {0.035f, 0.03f, 0.02f}};
  const EnvRow* row = nullptr;
  const int env = envType_;
  switch (env) {
    case 1: row = &kEnv1; break;
    case 2: row = &kEnv2; break;
    case 3:
    case 4: row = &kEnv34; break;
    case 0:
    case 100: break;
    default: QLOG_ERROR("Unexpected extern env {}", env); break;
  }
  if (row) {
    p.maxNbPointCloudMerged = row->maxMerged;
    p.ratioForSingleViewSplitting = row->splitRatio;
    p.maxDispalceMentScore = row->displacement;
    const int grade = icpGrade_;
    if (grade >= 0 && grade <= 2) {
      p.minInliersRatio = row->inliers[grade];
      p.maxDistance = row->distance[grade];
    } else {
      QLOG_ERROR("Unexpected icp grade {}", grade);
    }
  }
  // The tip settings come last and win over the environment's.
  const int tip = tipType_;
  if (tip == 0) {
    p.typicalNbPointsInCapture = 4500;
  } else if (tip == 1) {
    p.maxDistance = 0.04f;
    p.minInliersRatio = 0.035f;
    p.typicalNbPointsInCapture = 2835;
  } else {
    QLOG_ERROR("Unexpected tip {}", tip);
  }
  ParameterSubject::Instance().Publish(std::string(GroupedViewsParameters::kModule), p);
  return true;
}

bool ParameterManager::UpdateParamsForFeatureMatch() {
  std::lock_guard lock(mutex_);
  FeatureCloudParameters p;
  if (!Current(p, "feature-match preset")) return false;
  p.featuresIni = 512;
  auto set = [&p](float radius, float spacing, float featureSpacing, float dist, int iterations,
                  float threshold) {
    p.featureRadius = radius;
    p.pointSpacing = spacing;
    p.featureSpacing = featureSpacing;
    p.maxFeatureDist = dist;
    p.ransacIterations = iterations;
    p.ransacInlierThreshold = threshold;
  };
  const int grade = featureGrade_;
  switch (grade) {
    case 0: set(2.0f, 0.3f, 1.0f, 0.02f, 300, 1.732f); break;
    case 1: set(2.0f, 0.3f, 1.0f, 0.015f, 800, 1.732f); break;
    case 2: {
      const float fine = 0.75f;
      const float spacing = 0.3f;
      set(1.5f, fine * spacing, 0.75f, 0.01f, 800, 1.299f);
      break;
    }
    default: QLOG_ERROR("Unexpected feature grade {}", grade); break;
  }
  ParameterSubject::Instance().Publish(std::string(FeatureCloudParameters::kModule), p);
  return true;
}

bool ParameterManager::UpdateParamsForPointCloud() {
  std::lock_guard lock(mutex_);
  PointCloudParameters p;
  if (!Current(p, "point-cloud preset")) return false;
  const int grade = pointCloudGrade_;
  switch (grade) {
    case 0: p.pointSpacing = 0.07f; break;
    case 1: p.pointSpacing = 0.05f; break;
    case 2: p.pointSpacing = 0.03f; break;
    default: QLOG_ERROR("Unexpected point cloud grade {}", grade); break;
  }
  ParameterSubject::Instance().Publish(std::string(PointCloudParameters::kModule), p);
  return true;
}

bool ParameterManager::UpdateParamsForAlgoMode() {
  std::lock_guard lock(mutex_);
  AlgorithmParameters p;
  if (!Current(p, "algorithm preset")) return false;
  const int complexity = algoComplexity_;
  switch (complexity) {
    case 0:
      p.rangeImagingVerticalDownsampling = 3;
      p.pointCullingEnable = true;
      break;
    case 1:
      p.rangeImagingVerticalDownsampling = 2;
      p.pointCullingEnable = true;
      break;
    default: QLOG_ERROR("Unexpected algo complexity {}", complexity); break;
  }
  ParameterSubject::Instance().Publish(std::string(AlgorithmParameters::kModule), p);
  return true;
}

bool ParameterManager::UpdateParamsForRender() {
  std::lock_guard lock(mutex_);
  RtsMergingCatalogsParameters p;
  if (!Current(p, "render preset")) return false;
  const int grade = renderGrade_;
  float v = 0.0f;
  switch (grade) {
    case 0: v = 0.2f; break;
    case 1: v = 0.15f; break;
    default: QLOG_ERROR("Unexpected render grade {}", grade); break;
  }
  if (v != 0.0f) {
    const float diagonalFactor = 1.7321f;
    p.voxelSize = v;
    p.blockTemplate.voxelSize = v;
    p.resolution = v;
    // A block length from the file may be anything; keep the count defined.
    const float count = p.blockSize / v + 0.999f;
    p.voxelsPerBlock = (count > -2147483520.0f && count < 2147483520.0f) ? static_cast<std::int32_t>(count) : 0;
    p.blockTemplate.rampHalfWidth = v * diagonalFactor;
  }
  ParameterSubject::Instance().Publish(std::string(RtsMergingCatalogsParameters::kModule), p);
  return true;
}

bool ParameterManager::IsClassificationEnabled() const { return aiMode_ == 0; }
bool ParameterManager::IsSegmentationEnabled() const { return static_cast<unsigned>(aiMode_.load()) <= 1u; }
bool ParameterManager::IsTipTypeOne() const { return tipType_ == 1; }
bool ParameterManager::IsEnvTypeThreeOrFour() const { return envType_ == 3 || envType_ == 4; }

ScanEnvironment ParameterManager::Environment() const {
  return ScanEnvironment{aiMode_, tipType_, apertureType_, envType_, renderGrade_,
                         icpGrade_, featureGrade_, pointCloudGrade_, algoComplexity_};
}

}  // namespace quarra
