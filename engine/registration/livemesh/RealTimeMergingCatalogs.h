#pragma once
// The live mesh of every catalog and the parameter record they are built from. The
// record is bound to the parameter registry: meshes made after a configuration
// change take the new values, existing ones keep theirs. Meshes are shared: a mesh
// the engine is working on outlives its Erase, Swap or ClearAll, and a hybrid copy
// holds only a weak reference to its source.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/Observer.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/livemesh/RealTimeHybirdMesh.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"

namespace quarra {

class RealTimeMergingCatalogs : public utilities::Observer {
 public:
  explicit RealTimeMergingCatalogs(const RtsMergingCatalogsParameters& parameters);
  ~RealTimeMergingCatalogs() override;
  RealTimeMergingCatalogs(const RealTimeMergingCatalogs&) = delete;
  RealTimeMergingCatalogs& operator=(const RealTimeMergingCatalogs&) = delete;

  // Configuration changes need no work here: meshes read the record when made.
  void Update() override {}

  // The catalog's mesh, whatever its class; a new plain or hybrid one when missing.
  std::shared_ptr<RealTimeMergingMesh> GetOrCreateMesh(std::int32_t id);
  std::shared_ptr<RealTimeMergingMesh> GetOrCreateHybridMesh(std::int32_t id);
  // Null when both ids are equal or the source has no mesh; the existing mesh when
  // `id` has one; else a new hybrid mesh copied from the source's.
  std::shared_ptr<RealTimeMergingMesh> CreateHybridFrom(std::int32_t id, std::int32_t sourceId);
  std::shared_ptr<RealTimeMergingMesh> Find(std::int32_t id) const;
  // Ascending.
  void GetCatalogIds(std::vector<std::int32_t>& ids) const;
  // Both present: exchanged; one present: moved to the other id; none: nothing.
  void Swap(std::int32_t a, std::int32_t b);
  bool Erase(std::int32_t id);
  void ClearAll();

  LockedRecord<RtsMergingCatalogsParameters>& ParameterRecord() { return params_; }

 private:
  LockedRecord<RtsMergingCatalogsParameters> params_;
  std::map<std::int32_t, std::shared_ptr<RealTimeMergingMesh>> meshes_;
  mutable std::mutex mutex_;
};

}  // namespace quarra
