#pragma once
// The views of a restorative catalog: either a copy that mirrors a base catalog or a
// standalone hybrid catalog without one.
#include "engine/frame/GroupedViews.h"

namespace quarra {

class HybirdViews : public GroupedViews {
 public:
  // Standalone hybrid catalog: no base.
  HybirdViews(int catalogId, SystemParameters* system, LockedRecord<PointCloudParameters>* pointCloudParameters,
              LockedRecord<FeatureCloudParameters>* featureParameters,
              LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory);
  // Restorative copy of `base`, sharing its parameter blocks.
  HybirdViews(GroupedViews* base, int catalogId, SystemParameters* system, std::filesystem::path dataDirectory);

  // Brings the mirrored views up to date with the base catalog.
  void Sync() {}

  GroupedViews* BaseViews() const { return baseViews_; }

 private:
  GroupedViews* baseViews_ = nullptr;
};

}  // namespace quarra
