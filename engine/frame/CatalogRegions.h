#pragma once
// The region work of a catalog: which points a list of polygon regions holds, taking
// them out of a frame, and gathering the points of all views that one region selects
// into a new view in catalog coordinates.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

// The region-list test of the point's position moved by pose.
bool RegionListHolds(const std::vector<PolygonRegion3D>& regions, const Point& point, const Matrix4x4& pose);

// Takes out of the cloud every point whose position under pose passes the region-list
// test; a cloud that loses every point is cleared at once.
void DropRegionPoints(PtCloud& cloud, const Matrix4x4& pose, const std::vector<PolygonRegion3D>& regions);

// Every point of every view (in index order) that, moved into catalog coordinates,
// does not pass the region-list test, appended to `collected`; `counts` gets the number
// each contributing view gave.
void CollectRegionPoints(const ViewMap& views, const std::vector<PolygonRegion3D>& regions,
                         std::vector<Point>& collected, std::map<std::int32_t, std::int32_t>& counts);

// Fuses the collected points into `view` at the identity, with features made from them.
void FillRegionView(SingleView& view, const std::vector<Point>& collected, const PtCloudParameters& pointParameters,
                    const FeatureCloudParameters& featureParameters);

}  // namespace quarra
