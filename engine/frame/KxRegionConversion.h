#pragma once
// Regions drawn by the host into the engine's region records.
#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/frame/Odontex.h"

namespace quarra {

// The projection and the point_count (x, y) pairs in order; a flag of 0 makes the
// region exclusive. A null point array or a negative count gives no outline.
PolygonRegion3D ToPolygonRegion(const KXPolygon& polygon, int flag);
// The projection and the centre; the host gives a radius, the record keeps its square.
// Never exclusive.
CircleRegion3D ToCircleRegion(const KXCircle& circle);

}  // namespace quarra
