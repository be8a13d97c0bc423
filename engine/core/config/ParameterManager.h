#pragma once
// Turns the configuration file and the host's scan settings into published values
// of the parameter modules. Loading: "Config/config.json" under the engine's root
// folder, version 1.1 or later, one section per module. Presets: fixed values per
// environment, tip, aperture and grade, each taken from the module's current value
// and published whole.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/Observer.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/config/ParameterSubject.h"
#include "engine/core/config/Singleton.h"

namespace quarra {

// The host's scan settings and the grades derived from them.
struct ScanEnvironment {
  int aiMode = 0;
  int tipType = 0;
  int apertureType = 1;
  int envType = 1;
  int renderGrade = 0;
  int icpGrade = 0;
  int featureGrade = 1;
  int pointCloudGrade = 1;
  int algoComplexity = 0;
};

class ParameterManager : public utilities::Singleton<ParameterManager> {
 public:
  // Loading. Failures log one error line and publish nothing; callers may ignore
  // the result.
  bool LoadConfigFile(const std::filesystem::path& path);
  bool ParseJsonVersion();
  bool IsParamConfigEnabled(const std::string& section);
  template <class T>
  T GetParameter(const std::string& section, const std::string& name, T fallback);

  // Connects an owner's record: every publication of T's module is copied into
  // it, and its current contents are published at once. An owner given here
  // takes the connection back with ParameterSubject::Release.
  template <class T>
  void Bind(LockedRecord<T>* record, const void* owner = nullptr) {
    const std::string module(T::kModule);
    ParameterSubject::Instance().Subscribe<T>(module, [record](const T& value) { record->Set(value); }, owner);
    ParameterSubject::Instance().Publish(module, record->Copy());
  }

  // The observer must stay alive until its owner releases it or the registry is
  // cleared.
  void AddObserver(utilities::Observer* observer, const void* owner = nullptr);

  // False, with an error line naming it, at the first module without a value of
  // its own record type.
  bool VerifyPublished();

  // Scan settings. The int results are 1 when every preset they trigger ran and 0
  // when one was skipped because its module is not published yet (the setting is
  // stored either way).
  void SetAIMode(int mode);
  int SetTipType(int tipType);
  int SetScanEnv(int envType);
  // Scan start: feature grade 2 for the implant catalogs 3 and 4, else 1, then the
  // feature-match preset.
  int SetFeatureGradeForCatalog(int catalogId);

  bool UpdateParamsForRangeImage(int apertureType);
  bool UpdateParamsForGroupedViews();
  bool UpdateParamsForFeatureMatch();
  bool UpdateParamsForPointCloud();
  bool UpdateParamsForAlgoMode();
  bool UpdateParamsForRender();

  bool IsClassificationEnabled() const;
  bool IsSegmentationEnabled() const;
  bool IsTipTypeOne() const;
  bool IsEnvTypeThreeOrFour() const;
  ScanEnvironment Environment() const;

 private:
  friend class utilities::Singleton<ParameterManager>;
  ParameterManager() = default;

  void StoreEnvType(int envType);
  bool RunEnvironmentPresets();
  void ReadExternalParameters();
  template <class T, class F>
  void ReadSection(F&& readKeys);
  // The module's current value, or false with an error line when the engine has
  // not bound it yet.
  template <class T>
  bool Current(T& value, const char* what) {
    const std::string module(T::kModule);
    if (!ParameterSubject::Instance().Has<T>(module)) {
      LogUnpublished(module, what);
      return false;
    }
    value = ParameterSubject::Instance().Get<T>(module);
    return true;
  }
  static void LogUnpublished(const std::string& module, const char* what);

  // Guards the held document and the preset sequences: loads come from the API
  // thread and from refine workers.
  std::recursive_mutex mutex_;
  nlohmann::json document_;

  std::atomic<int> aiMode_{0};
  std::atomic<int> tipType_{0};
  std::atomic<int> apertureType_{1};
  std::atomic<int> envType_{1};
  std::atomic<int> renderGrade_{0};
  std::atomic<int> icpGrade_{0};
  std::atomic<int> featureGrade_{1};
  std::atomic<int> pointCloudGrade_{1};
  std::atomic<int> algoComplexity_{0};
};

extern template int ParameterManager::GetParameter<int>(const std::string&, const std::string&, int);
extern template float ParameterManager::GetParameter<float>(const std::string&, const std::string&, float);
extern template bool ParameterManager::GetParameter<bool>(const std::string&, const std::string&, bool);

}  // namespace quarra
