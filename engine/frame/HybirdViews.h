#pragma once
// The views of a restorative catalog, in two kinds:
// - a restorative copy mirrors every view of a base catalog as a thin view and adds
//   views of its own from new frames; inside the restorative circles the new scan
//   counts, outside them the base catalog;
// - a hybrid catalog has no base: setting the circles strips its existing views of
//   their points inside them and freezes them, and new frames only add points inside.
// In both, frames that see nothing of the circles add nothing.
//
// The circles and the thin-view map are not saved with the catalog: read back, a
// restorative catalog holds plain views and no circles.
#include <cstdint>
#include <list>
#include <map>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/frame/GroupedViews.h"
#include "engine/registration/views/ThinView.h"

namespace quarra {

class HybirdViews : public GroupedViews {
 public:
  // Standalone hybrid catalog: no base.
  HybirdViews(int catalogId, SystemParameters* system, LockedRecord<PointCloudParameters>* pointCloudParameters,
              LockedRecord<FeatureCloudParameters>* featureParameters,
              LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory);
  // Restorative copy of `base`, sharing its parameter blocks; it reports no initial reset.
  HybirdViews(GroupedViews* base, int catalogId, SystemParameters* system, std::filesystem::path dataDirectory);
  ~HybirdViews() override;

  // Once per catalog; false (logged) when circles are already set.
  bool SetRestorativeRegions(const Circles3D& circles);
  // Restorative copy: mirrors the base views that appeared, drops those that went.
  void Sync();
  // A thin view of `baseView` under the next view index; null (index -1) on failure.
  ThinView* CreateThinView(SingleView& baseView, std::int32_t& index);
  // Whether the point (catalog coordinates) lies inside at least one circle.
  bool IsInsideRestorative(const float point[3]) const;

  // Unlocked views touching the circles lose their points outside them.
  void ForceViewOptimize() override;
  // Added and changed points outside the circles are held back.
  bool PopChange(ViewPointChange& out) override;
  void SetLockedRegions(const std::vector<PolygonRegion3D>& regions) override;
  void ClearLockedRegions() override;
  // A restorative copy leaves out the thin views' points inside the circles.
  void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                         std::vector<float>& weights) override;
  // Everything outside the circles is locked.
  bool IsPointLocked(const Point& point, const Matrix4x4& pose) const override;
  // A frame with nothing inside the circles is emptied; one with more than 4500 points
  // inside keeps only those.
  void DropLockedFramePoints(PtCloud& frameCloud, const Matrix4x4& framePose) override;

  GroupedViews* BaseViews() const { return baseViews_; }
  const Circles3D& RestorativeCircles() const { return restorativeCircles_; }
  const std::map<std::int32_t, std::int32_t>& ThinViewIndex() const { return thinViewIndex_; }
  const std::list<std::int32_t>& LockedViewIds() const { return lockedViewIds_; }

  // More points inside than this and a frame keeps only its inside points.
  static constexpr std::int32_t kWholeFrameInsideLimit = 4500;

 private:
  bool IsInside(const Point& point, const Matrix4x4& pose) const;
  void Relock();

  GroupedViews* baseViews_ = nullptr;
  std::map<std::int32_t, std::int32_t> thinViewIndex_;
  Circles3D restorativeCircles_;
  std::list<std::int32_t> lockedViewIds_;
};

}  // namespace quarra
