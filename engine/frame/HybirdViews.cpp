#include "engine/frame/HybirdViews.h"

#include <utility>

namespace quarra {

HybirdViews::HybirdViews(int catalogId, SystemParameters* system,
                         LockedRecord<PointCloudParameters>* pointCloudParameters,
                         LockedRecord<FeatureCloudParameters>* featureParameters,
                         LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory)
    : GroupedViews(catalogId, system, pointCloudParameters, featureParameters, parameters, std::move(dataDirectory)) {
  isHybrid_ = true;
}

HybirdViews::HybirdViews(GroupedViews* base, int catalogId, SystemParameters* system,
                         std::filesystem::path dataDirectory)
    : GroupedViews(catalogId, system, base->PointCloudParametersBlock(), base->FeatureParametersBlock(),
                   base->ParametersBlock(), std::move(dataDirectory)),
      baseViews_(base) {
  isHybrid_ = true;
}

}  // namespace quarra
