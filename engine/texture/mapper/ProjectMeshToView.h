#pragma once
// Which vertices of a structure one view sees and where they fall in its image.
// A vertex is seen when it lies inside the view box and near the view's own cloud;
// each seen vertex gets its pixel and a weight that is halved near the image border
// and cut to a thousandth (scaled by depth) when a nearer surface projects within
// 20 pixels of it. Only flagged vertices are projected and searched.
#include <cstdint>
#include <vector>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

// The view box, in the view frame: bounds included.
struct ViewBox {
  float min[3] = {-9.5f, -9.5f, -9.5f};
  float max[3] = {9.5f, 9.5f, 9.5f};
};

// Pixels of the border band whose weight is halved; also the depth-test radius.
inline constexpr float kViewBorderPixels = 20.0f;

// destination vertex i = matrix x source vertex i (the destination has the source's
// vertex count already).
void TransformVertices(const Mesh& source, Mesh& destination, const Matrix4x4& matrix);

// Flags the vertices of `viewFrame` inside the box that lie within the cloud's own
// search radius of a cloud point (every vertex in the box when there is no cloud).
// `visible` becomes a vertex-only mesh of the flagged positions in vertex order and
// `indices` their vertex indices. Returns the flagged count.
std::int32_t FindVisibleVertices(const Mesh& viewFrame, Mesh& visible, const ViewBox& box,
                                 std::vector<std::uint8_t>& flags, PtCloud* cloud,
                                 std::vector<std::int32_t>& indices);

// The per-vertex arrays (flags, weights, columns, rows) have one entry per mesh vertex
// and are reused across views: entries of unflagged vertices are left as they were.
// `viewFrame` receives the mesh carried by `transform` (mesh to view frame).
void ProjectMeshToView(const Mesh& mesh, Mesh& viewFrame, std::vector<std::uint8_t>& flags,
                       const CalibrationParameters& calibration, const Matrix4x4& transform,
                       PtCloud* cloud, std::int32_t width, std::int32_t height,
                       std::vector<float>& weights, std::vector<std::int32_t>& columns,
                       std::vector<std::int32_t>& rows);

}  // namespace quarra
