#include "engine/core/config/ParameterManager.h"

#include <cmath>
#include <limits>

#include "engine/core/config/JsonFile.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// A member of an object; a value that is not an object has no members.
const nlohmann::json* Member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// JSON numbers (integer, unsigned, real truncated toward zero) and booleans as int;
// false for other kinds and for numbers an int cannot hold.
bool ToInt(const nlohmann::json& value, bool acceptBoolean, int& out) {
  if (value.is_boolean()) {
    if (!acceptBoolean) return false;
    out = value.get<bool>() ? 1 : 0;
    return true;
  }
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (value.is_number_float()) {
    double v = std::trunc(value.get<double>());
    if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  return false;
}

bool ToFloat(const nlohmann::json& value, float& out) {
  if (value.is_boolean()) {
    out = value.get<bool>() ? 1.0f : 0.0f;
    return true;
  }
  if (!value.is_number()) return false;
  double v = value.get<double>();
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
  out = static_cast<float>(v);
  return true;
}

bool Convert(const nlohmann::json& value, int& out) { return ToInt(value, true, out); }
bool Convert(const nlohmann::json& value, float& out) { return ToFloat(value, out); }
bool Convert(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

constexpr const char* kExternal = "ExternalParameters";

}  // namespace

bool ParameterManager::LoadConfigFile(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (!JsonFile::Load(document_, path)) return false;
  if (!ParseJsonVersion()) return false;

  ReadExternalParameters();
  ReadSection<RangeImageParameters>([this](const std::string& s, RangeImageParameters& p) {
    p.pointCloudLowerLimit = GetParameter(s, "pointCloudLowerLimit", p.pointCloudLowerLimit);
    p.maxDepth = GetParameter(s, "maxDepth", p.maxDepth);
  });
  // voxelSize, voxelsPerBlock and the template's ramp stay as the render preset wrote them.
  ReadSection<RtsMergingCatalogsParameters>([this](const std::string& s, RtsMergingCatalogsParameters& p) {
    p.resolution = GetParameter(s, "resolution", p.resolution);
    p.extent = GetParameter(s, "worldLength", p.extent);
    p.blockSize = GetParameter(s, "blockLength", p.blockSize);
    p.overlap = GetParameter(s, "margin", p.overlap);
  });
  ReadSection<GroupedViewsParameters>([this](const std::string& s, GroupedViewsParameters& p) {
    p.ratioForSingleViewSplitting = GetParameter(s, "ratioForSingleViewSplitting", p.ratioForSingleViewSplitting);
    p.minInliersRatio = GetParameter(s, "minInliersRatio", p.minInliersRatio);
    p.maxDispalceMentScore = GetParameter(s, "maxDispalceMentScore", p.maxDispalceMentScore);
    p.maxDistance = GetParameter(s, "maxDistance", p.maxDistance);
    p.maxNbPointCloudMerged = GetParameter(s, "maxNbPointCloudMerged", p.maxNbPointCloudMerged);
    p.typicalNbPointsInCapture = GetParameter(s, "typicalNbPointsInCapture", p.typicalNbPointsInCapture);
  });
  ReadSection<FeatureCloudParameters>([this](const std::string& s, FeatureCloudParameters& p) {
    p.featureRadius = GetParameter(s, "featureRadius", p.featureRadius);
    p.pointSpacing = GetParameter(s, "pointSpacing", p.pointSpacing);
    p.featureSpacing = GetParameter(s, "featureSpacing", p.featureSpacing);
    p.ransacInlierThreshold = GetParameter(s, "ransacInlierThreshold", p.ransacInlierThreshold);
    p.featuresIni = GetParameter(s, "featuresIni", p.featuresIni);
    p.maxFeatureDist = GetParameter(s, "maxFeatureDist", p.maxFeatureDist);
    p.ransacIterations = GetParameter(s, "ransacIterations", p.ransacIterations);
  });
  ReadSection<PointCloudParameters>([this](const std::string& s, PointCloudParameters& p) {
    p.pointSpacing = GetParameter(s, "pointSpacing", p.pointSpacing);
  });
  ReadSection<AlgorithmParameters>([this](const std::string& s, AlgorithmParameters& p) {
    p.rangeImagingVerticalDownsampling =
        GetParameter(s, "rangeImagingVerticalDownsampling", p.rangeImagingVerticalDownsampling);
    p.pointCullingEnable = GetParameter(s, "pointCullingEnable", p.pointCullingEnable);
    p.bundleAdjustmentEnable = GetParameter(s, "bundleAdjustmentEnable", p.bundleAdjustmentEnable);
    p.normalBundleAdjustFrameInterval =
        GetParameter(s, "normalBundleAdjustFrameInterval", p.normalBundleAdjustFrameInterval);
    p.asyncBundleAdjustFrameInterval =
        GetParameter(s, "asyncBundleAdjustFrameInterval", p.asyncBundleAdjustFrameInterval);
  });
  ReadSection<RefineParameters>([this](const std::string& s, RefineParameters& p) {
    p.resolution = GetParameter(s, "resolution", p.resolution);
    p.roiResolution = GetParameter(s, "roiResolution", p.roiResolution);
    p.simplificationDistance = GetParameter(s, "simplificationDistance", p.simplificationDistance);
    p.isGPUPoisson = GetParameter(s, "isGPUPoisson", p.isGPUPoisson);
    p.textureMapping = GetParameter(s, "textureMapping", p.textureMapping);
  });
  return true;
}

void ParameterManager::LogUnpublished(const std::string& module, const char* what) {
  QLOG_ERROR("Parameter module {} is not published; {} skipped", module, what);
}

template <class T, class F>
void ParameterManager::ReadSection(F&& readKeys) {
  const std::string module(T::kModule);
  if (!IsParamConfigEnabled(module)) return;
  T value;
  if (!Current(value, "configuration section")) return;
  readKeys(module, value);
  ParameterSubject::Instance().Publish(module, value);
}

void ParameterManager::ReadExternalParameters() {
  if (!IsParamConfigEnabled(kExternal)) return;
  // Missing keys fall back to the start-up settings, not to the current ones.
  aiMode_ = GetParameter(kExternal, "AI", 0);
  tipType_ = GetParameter(kExternal, "tipType", 0);
  UpdateParamsForGroupedViews();
  StoreEnvType(GetParameter(kExternal, "envType", 1));
  RunEnvironmentPresets();
}

bool ParameterManager::ParseJsonVersion() {
  std::lock_guard lock(mutex_);
  const nlohmann::json* version = Member(document_, "Version");
  if (!version) {
    QLOG_ERROR("Failed to find config version");
    return false;
  }
  const nlohmann::json* major = Member(*version, "major");
  int majorValue = 0;
  if (!major || !ToInt(*major, false, majorValue)) {
    QLOG_ERROR("Missing major version");
    return false;
  }
  const nlohmann::json* minor = Member(*version, "minor");
  int minorValue = 0;
  if (!minor || !ToInt(*minor, false, minorValue)) {
    QLOG_ERROR("Missing minor version");
    return false;
  }
  if (majorValue > 1 || (majorValue == 1 && minorValue >= 1)) return true;
  QLOG_ERROR("The current configuration version is out of date. Please update to the latest configuration");
  return false;
}

bool ParameterManager::IsParamConfigEnabled(const std::string& section) {
  std::lock_guard lock(mutex_);
  const nlohmann::json* entry = Member(document_, section.c_str());
  if (!entry) {
    QLOG_ERROR("Failed to find module entry {}", section);
    return false;
  }
  const nlohmann::json* enable = Member(*entry, "enable");
  if (!enable || !enable->is_boolean()) {
    QLOG_ERROR("Failed to find enable entry for module {}", section);
    return false;
  }
  return enable->get<bool>();
}

template <class T>
T ParameterManager::GetParameter(const std::string& section, const std::string& name, T fallback) {
  std::lock_guard lock(mutex_);
  const nlohmann::json* entry = Member(document_, section.c_str());
  if (!entry) {
    QLOG_ERROR("Failed to find module entry {}", section);
    return fallback;
  }
  const nlohmann::json* parameter = Member(*entry, name.c_str());
  if (!parameter) {
    QLOG_ERROR("Failed to find param {} for module {}", name, section);
    return fallback;
  }
  const nlohmann::json* value = Member(*parameter, "value");
  T converted{};
  if (!value || !Convert(*value, converted)) {
    QLOG_ERROR("Failed to find value for param {}", name);
    return fallback;
  }
  return converted;
}

template int ParameterManager::GetParameter<int>(const std::string&, const std::string&, int);
template float ParameterManager::GetParameter<float>(const std::string&, const std::string&, float);
template bool ParameterManager::GetParameter<bool>(const std::string&, const std::string&, bool);

void ParameterManager::AddObserver(utilities::Observer* observer, const void* owner) {
  ParameterSubject::Instance().AddChangeObserver([observer] { observer->Update(); }, owner);
}

bool ParameterManager::VerifyPublished() {
  auto& subject = ParameterSubject::Instance();
  auto check = [&subject]<class T>(T*) {
    if (subject.Has<T>(std::string(T::kModule))) return true;
    QLOG_ERROR("Parameter module {} is not published", T::kModule);
    return false;
  };
  return check(static_cast<RangeImageParameters*>(nullptr)) &&
         check(static_cast<RtsMergingCatalogsParameters*>(nullptr)) &&
         check(static_cast<GroupedViewsParameters*>(nullptr)) &&
         check(static_cast<FeatureCloudParameters*>(nullptr)) &&
         check(static_cast<PointCloudParameters*>(nullptr)) &&
         check(static_cast<AlgorithmParameters*>(nullptr)) &&
         check(static_cast<RefineParameters*>(nullptr));
}

}  // namespace quarra
