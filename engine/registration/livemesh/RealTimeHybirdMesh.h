#pragma once
// The live mesh of a restorative catalog (implant and post catalogs, restorative
// copies). Its surface is scanned inside circular restorative regions; the rest comes
// from the catalog it was copied from. Instead of blocks it keeps whole-volume slots:
// slot 0 (the base slot) for the surface outside the regions, slot k for region
// k - 1, each slot a volumetric merging over the full working volume. The block grid
// stays empty.
//
// Sync runs on a host thread and rewrites the regions and the base slot without the
// surface lock: it must not run while changes are applied or the mesh is refreshed.
#include <memory>
#include <vector>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"

namespace quarra {

class RealTimeHybirdMesh : public RealTimeMergingMesh {
 public:
  // Colour of vertices outside the restorative regions.
  static constexpr float kBaseColour[3] = {0.6f, 0.8f, 1.0f};
  // A region counts as scanned when more of its own surface's vertices lie inside it.
  static constexpr std::int32_t kScannedRegionVertices = 300;

  explicit RealTimeHybirdMesh(const RtsMergingCatalogsParameters& parameters);
  // Takes the source's parameters (same volume and voxel size) and a weak reference:
  // the table may free the source, after which Sync only logs.
  explicit RealTimeHybirdMesh(const std::shared_ptr<RealTimeMergingMesh>& source);

  std::int32_t RefreshSurface(Mesh& out) override;
  void GetHoleFillingMesh(Mesh& out, Mesh& out2, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          const std::vector<PolygonRegion3D>& regions) override;
  void ExtractSurface(Mesh& out, bool toWorld) override;
  // Sets the restorative regions once, adds their slots and rebuilds the base slot.
  virtual void Sync(const Circles3D& regions);
  // Re-reads the source mesh into the base slot.
  void Sync();

  // Slot 0 only, over a fresh volume.
  void ResetSlots();
  // A target of 0 or more adds to that slot; -1 adds to the slot of every region that
  // holds the point.
  void RouteToSlots(const Point& point, std::int32_t target);
  void AddToSlot(std::int32_t slot, const Point& point);
  // The base slot from `source`'s stored records outside the regions; records in the
  // ring around a region (radius grown by overlap x voxel x 1.414) also go to its slot.
  void RebuildBaseSlot(const RealTimeMergingMesh& source);

  std::shared_ptr<RealTimeMergingMesh> SourceMesh() const { return sourceMesh_.lock(); }
  bool HasSource() const { return hasSource_; }
  const Circles3D& RestorativeRegions() const { return restorativeRegions_; }
  const VolumetricMergingParameters& VolumeParameters() const { return volumeParams_; }

 private:
  // The routing target of a batch: -1 once the mesh follows regions or a source.
  std::int32_t RoutingTarget() const override { return hasSource_ || !restorativeRegions_.empty() ? -1 : baseSlot_; }
  void AddRecord(const Point& point, std::int32_t target) override { RouteToSlots(point, target); }
  void RemoveRecord(std::int32_t viewId, std::int32_t pointIndex, std::int32_t target) override;
  // Slots 0 ... last exist, each with a merging object (a Clear drops them all).
  void EnsureSlots(std::int32_t last);
  std::shared_ptr<VolumetricMerging> NewMerging() const;
  // Whether a slot may be refreshed: a slot whose refresh failed waits for new points.
  bool Eligible(std::int32_t slot, const VolumetricMerging& merging) const;
  // Painting of step 6 and the clean-up of step 7 of a refresh.
  void FinishSlotSurface(Mesh& out, std::int32_t index) const;

  std::weak_ptr<RealTimeMergingMesh> sourceMesh_;
  bool hasSource_ = false;
  std::int32_t baseSlot_ = 0;
  Circles3D restorativeRegions_;
  VolumetricMergingParameters volumeParams_;
  // Per slot: the pending count at its last failed refresh, -1 after a success.
  std::vector<std::int32_t> failedPending_;
};

}  // namespace quarra
