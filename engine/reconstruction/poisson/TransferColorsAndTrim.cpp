/*
 * Gives each mesh vertex the mean colour of nearby cloud points and flags the vertices that found
 * any. The search runs in parallel, each thread writing only the entries of its own vertices.
 * Trimming waits until all flags are set, and normals come last because they belong to the trimmed
 * mesh.
 */
#include "engine/reconstruction/poisson/TransferColorsAndTrim.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra::poisson {

bool TransferColorsAndTrim(Mesh& mesh, const PtCloud& cloud, int threads) {
  const std::int32_t n = mesh.GetVertexCount();
  // One byte per vertex, since threads set neighbouring flags at the same time, which a bit-packed
  // vector<bool> would not allow.
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(std::max(n, 0)), 0);
  float* colours = mesh.EnsureColors();
  if (colours) std::fill(colours, colours + 3 * static_cast<std::size_t>(n), 0.0f);
  const float* vertices = mesh.GetVertices();
#pragma omp parallel num_threads(std::max(threads, 1))
  {
    // One search record per thread: it holds up to kOctreeMaxFound references.
    auto query = std::make_unique<OctreeQuery>();
#pragma omp for schedule(dynamic, 8)
    for (std::int32_t v = 0; v < n; ++v) {
      query->centre = Point(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]);
      query->mode = 1;
      query->radius = kColourRadius;
      query->squaredRadius = kColourRadius * kColourRadius;
      query->count = 0;
      if (!cloud.Search(*query) || query->count <= 0) continue;
      float sum[3] = {0, 0, 0};
      for (std::int32_t k = 0; k < query->count; ++k) {
        const Point* p = query->found[static_cast<std::size_t>(k)];
        sum[0] += p->red;
        sum[1] += p->green;
        sum[2] += p->blue;
      }
      // Averages and maps 0..255 to 0..1 in one step: reds of 255 and 0 give 255 / 510 = 0.5.
      const float scale = 1.0f / (static_cast<float>(query->count) * 255.0f);
      if (colours)
        for (int c = 0; c < 3; ++c) colours[3 * v + c] = sum[c] * scale;
      keep[static_cast<std::size_t>(v)] = 1;
    }
  }
  MeshPostProcessingPool pool(&mesh);
  pool.KeepTrianglesByVertexFlags(keep.data(), &mesh, false);
  mesh.ComputeNormals();
  return true;
}

}  // namespace quarra::poisson
