#pragma once
// The engine's catalogs as the bite registration reads and writes them: a catalog's
// pose is its registration matrix, its views and the bite catalogs' view matches come
// from its grouped views. Catalogs are looked up on every call, so the object may live
// as long as the engine.
#include <map>
#include <memory>

#include "engine/finishing/bite/BiteRecognize.h"
#include "engine/frame/CatalogDirection.h"
#include "engine/frame/CatalogManagment.h"

namespace quarra {

class BiteCatalogsOfEngine final : public BiteCatalogs {
 public:
  explicit BiteCatalogsOfEngine(CatalogManagment& catalogs) : catalogs_(catalogs) {}
  bool Exists(int id) const override { return catalogs_.Find(id) != nullptr; }
  const ArchViewSource* DirectionViews(int id) override;
  void SetDirection(int id, const Matrix4x4& transform, float score) override;
  Matrix4x4 GetPose(int id) const override;
  void SetPose(int id, const Matrix4x4& pose) override;
  std::vector<BitePoint> GetContactPoints(int id) const override;
  void SetContactPoints(int id, const std::vector<BitePoint>& points) override;
  // The views keep their points current as they change: nothing is deferred.
  void RefreshViews(int) override {}
  float ErrorScale(int id) const override;
  std::vector<BiteViewInfo> Views(int id) const override;
  std::vector<BiteViewLink> Links(int biteId, int jawId) const override;
  void InsertViewPoints(int id, std::int32_t view, bool withPose, PtCloud& target) const override;
  bool RegisterCatalog(int sourceId, int targetId, std::int32_t maxViews, BiteRegistration& out) override;
  const BiteCatalog* EntryCatalog(int id) override;
  Matrix4x4 JawFrame() const override { return catalogs_.GetJawFrame(); }

 private:
  CatalogManagment& catalogs_;
  std::unique_ptr<GroupedViewsArchSource> views_;
  std::map<int, std::unique_ptr<BiteCatalog>> entries_;
};

}  // namespace quarra
