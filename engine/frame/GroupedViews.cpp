#include "engine/frame/GroupedViews.h"

#include <utility>

#include "engine/core/util/Log.h"

namespace quarra {

GroupedViews::GroupedViews(int catalogId, SystemParameters* system,
                           LockedRecord<PointCloudParameters>* pointCloudParameters,
                           LockedRecord<FeatureCloudParameters>* featureParameters,
                           LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory)
    : catalogId_(catalogId),
      system_(system),
      pointCloudParameters_(pointCloudParameters),
      featureParameters_(featureParameters),
      parameters_(parameters),
      dataDirectory_(std::move(dataDirectory)) {}

GroupedViews::~GroupedViews() = default;

void GroupedViews::Clear() {
  pointCount_ = 0;
}

void GroupedViews::ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                                     std::vector<float>& weights) {
  points.clear();
  colors.clear();
  weights.clear();
}

bool GroupedViews::Scan(std::int32_t frameNumber, PtCloud*, FeatureCloud*, Matrix4x4*, const TImagePool<Point, 2>*,
                        const ImageRgb_pool*, const Imagefloat_pool*) {
  QLOG_ERROR("GroupedViews::Scan: catalog {} cannot register frames yet (frame {})", catalogId_, frameNumber);
  return false;
}

}  // namespace quarra
