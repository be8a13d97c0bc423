#pragma once
// The live mesh of a restorative catalog: the surface outside the catalog's circular
// restorative regions comes from a base slot, each region's surface from a slot of
// its own. For now it behaves as a plain live mesh and its region sync does nothing;
// it keeps a weak reference to the mesh it was copied from, which the table may free.
#include <memory>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"

namespace quarra {

class RealTimeHybirdMesh : public RealTimeMergingMesh {
 public:
  explicit RealTimeHybirdMesh(const RtsMergingCatalogsParameters& parameters);
  // Takes the source's parameters (same volume and voxel size) and a weak reference.
  explicit RealTimeHybirdMesh(const std::shared_ptr<RealTimeMergingMesh>& source);

  virtual void Sync(const Circles3D& regions);
  void Sync();

  // The source mesh while it lives; null for a catalog made on its own.
  std::shared_ptr<RealTimeMergingMesh> SourceMesh() const { return sourceMesh_.lock(); }
  bool HasSource() const { return hasSource_; }

 private:
  std::weak_ptr<RealTimeMergingMesh> sourceMesh_;
  bool hasSource_ = false;
  std::int32_t baseSlot_ = 0;
  Circles3D restorativeRegions_;
};

}  // namespace quarra
