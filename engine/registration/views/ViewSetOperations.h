#pragma once
// Operations of a catalog over all its views at once: the meshing input of a refine,
// the camera images that saw a viewing position, and the change cycle that drains
// one view after the other. The catalog's views object calls them with its views.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/graph/ViewTable.h"
#include "engine/registration/views/SingleView.h"
#include "engine/registration/views/ViewCloud.h"
#include "engine/registration/views/ViewImages.h"

namespace quarra {

using ViewMap = std::map<std::int32_t, std::unique_ptr<SingleView>>;

// Every view's points in catalog coordinates: x, y, z, nx, ny, nz; r, g, b; weight.
// Points of weight exactly 0 or with a non-finite normal x are left out (a NaN weight
// is kept). The arrays are reserved once for `pointCount` points. `skip` (when given)
// leaves out more: it sees the view index and the point in catalog coordinates.
using ExportSkip = std::function<bool(std::int32_t view, const Point& placed)>;
void ExportPointArrays(const ViewMap& views, std::int32_t pointCount, std::vector<float>& points,
                       std::vector<std::uint8_t>& colours, std::vector<float>& weights,
                       const ExportSkip& skip = {});

// A name slot of the host: 256 bytes, zero-terminated.
using ImageNameSlot = std::array<char, 256>;

// The camera images facing a viewing position: for pose P and point (u, v), every
// image whose camera P x view pose x camera pose looks along the view (third diagonal
// element at least 0.6) from within distance^2 50 of (u, v), best (distance^2 x (1 -
// facing), then id) first, within 20 in depth of the highest; at most maxCount names.
// A path too long for a slot is skipped without being counted.
std::int32_t GetNeighborImages(const ViewMap& views, const ViewImages& images, const Matrix4x4& pose, float u,
                               float v, std::int32_t maxCount, ImageNameSlot* names);

// The next change of the views from the view at `cursor` on (the first view when
// there is none), wrapping once round; `cursor` follows the view that gave it.
bool PopViewChange(ViewMap& views, std::int32_t& cursor, ViewPointChange& out);

// What a view optimisation needs of the views: lock flag, frame count, stored pose.
ViewTable MakeViewTable(const ViewMap& views);

// Writes optimised poses into the views. The anchor (the first locked view with a pose
// in the table, else the first view) keeps its current pose and every other view keeps
// its optimised pose relative to it: P := current(anchor) x poses[anchor]^-1 x poses[v].
// Locked views and views without an entry stay; a view that moves by a motion score
// above `threshold` resends all its points. False, nothing changed, for an empty table
// or catalog.
bool ApplyViewPoses(ViewMap& views, ViewCloud& viewCloud, const ViewPoseMap& poses,
                    std::map<std::int32_t, float>& motions, float threshold);

}  // namespace quarra
