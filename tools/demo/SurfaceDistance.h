#pragma once
// Distances of points from a triangle mesh (to the nearest point of any triangle), for
// measuring a reconstructed surface against the surface its frames were rendered from.
#include <cstdint>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra::demo {

struct DistanceSummary {
  double mean = 0.0;
  double max = 0.0;
};

// `count` points (x, y, z each), moved by `toTruth` into the truth's coordinates.
// Zeros for no points or no triangles.
DistanceSummary DistancesToTriangles(const Mesh& truth, const float* points, std::int64_t count,
                                     const Matrix4x4& toTruth);

}  // namespace quarra::demo
