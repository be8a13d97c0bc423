#pragma once
// Every catalog of the engine (jaws, restorative scans, bites), which restorative
// catalog was copied from which base, and the common jaw frame.
//
// No lock of its own: the engine runs every change and lookup on its point-cloud
// worker, one at a time.
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/config/Observer.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/frame/GroupedViews.h"

namespace quarra {

class SystemParameters;

// The bite catalogs 101 to 103.
inline bool IsBiteCatalogId(int id) { return id >= 101 && id <= 103; }

class CatalogManagment : public utilities::Observer {
 public:
  explicit CatalogManagment(SystemParameters* system);
  ~CatalogManagment() override;
  CatalogManagment(const CatalogManagment&) = delete;
  CatalogManagment& operator=(const CatalogManagment&) = delete;

  // The catalog of a known id, made when its entry is empty; null (and an error
  // line) for an unknown id.
  GroupedViews* CreateCatalog(int id);
  // A restorative copy of catalog `baseId` under `id`.
  GroupedViews* CreateRestorativeCatalog(int id, int baseId);
  // Releases the catalog and, first, every restorative catalog made from it.
  bool RemoveCatalog(int id);
  GroupedViews* Find(int id) const;

  const std::vector<int>& GetDefaultCatalogIds() const { return defaultIds_; }
  std::map<int, std::shared_ptr<GroupedViews>> GetCatalogs() const;
  int CountCatalogs() const;
  bool IsBaseOfRestorative(int id) const;
  // By id kind, not by what was created under it.
  bool IsRestorativeCatalog(int id) const;
  // Base catalog of a restorative copy, -1 when `id` has no record.
  int GetBaseCatalog(int id) const;

  void SetRootFolder(const std::filesystem::path& folder);
  const std::filesystem::path& GetRootFolder() const { return rootFolder_; }
  void Swap(int a, int b);
  void Sync(int id);
  void SyncAll();
  void ClearAll();

  bool NeedsJawAlignment() const;
  Matrix4x4 GetJawFrame() const;

  void Update() override;

  // The three blocks every catalog shares; the engine binds them to the registry.
  LockedRecord<PointCloudParameters>& PointCloudRecord() { return pointCloudParameters_; }
  LockedRecord<FeatureCloudParameters>& FeatureCloudRecord() { return featureCloudParameters_; }
  LockedRecord<GroupedViewsParameters>& GroupedViewsRecord() { return groupedViewsParameters_; }

 private:
  LockedRecord<PointCloudParameters> pointCloudParameters_;
  LockedRecord<FeatureCloudParameters> featureCloudParameters_;
  LockedRecord<GroupedViewsParameters> groupedViewsParameters_;
  std::filesystem::path rootFolder_;
  SystemParameters* system_;
  std::map<int, std::shared_ptr<GroupedViews>> catalogs_;
  std::vector<int> defaultIds_;
  std::map<int, int> restorative_;  // restorative catalog -> its base
};

}  // namespace quarra
