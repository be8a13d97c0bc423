/*
 * Works out which mesh vertices a view sees and gives each its pixel and weight. ProjectMeshToView
 * carries the mesh into the view frame, lets FindVisibleVertices flag and compact the vertices
 * inside the box and near the cloud, then projects that compact list and searches it for surfaces
 * in front. Position k of the compact list belongs to mesh vertex indices[k], and that link
 * carries the results back into the per-vertex arrays. Those arrays are the caller's and must
 * already hold an entry per vertex, except flags, which is grown when too short.
 */
#include "engine/texture/mapper/ProjectMeshToView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/core/cloud/KDtree.h"
#include "engine/core/cloud/Octree.h"

namespace quarra {
namespace {

// Below this many vertices the team costs more than the loop.
constexpr std::int32_t kParallelVertices = 16384;
// The radius search reports at most this many projected neighbours.
constexpr std::int32_t kNeighbourCapacity = 30;

// A hit needs both a successful search and a nearest point. FindVisibleVertices calls this from
// its parallel loop, so searches run on the same cloud at the same time, each with its own query.
bool NearCloud(const PtCloud& cloud, float x, float y, float z) {
  const float r = cloud.Parameters().pointSpacing;
  OctreeQuery query;
  query.centre = Point(x, y, z);
  query.mode = 0;
  query.radius = r;
  query.squaredRadius = r * r;
  return cloud.Search(query) && query.nearest != nullptr;
}

}  // namespace

void TransformVertices(const Mesh& source, Mesh& destination, const Matrix4x4& matrix) {
  // The smaller count bounds the loop, so neither array is overrun if the two meshes differ.
  const std::int32_t n = std::min(source.GetVertexCount(), destination.GetVertexCount());
  const float* s = source.GetVertices();
  float* d = destination.GetVertices();
  if (!s || !d) return;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t o = 3 * static_cast<std::size_t>(i);
    matrix.TransformPoint(s[o], s[o + 1], s[o + 2], d + o);
  }
}

std::int32_t FindVisibleVertices(const Mesh& viewFrame, Mesh& visible, const ViewBox& box,
                                 std::vector<std::uint8_t>& flags, PtCloud* cloud,
                                 std::vector<std::int32_t>& indices) {
  const std::int32_t n = viewFrame.GetVertexCount();
  const float* v = viewFrame.GetVertices();
  // Only ever grown, so one vector can serve meshes of different size; entries past n keep their
  // old values.
  if (flags.size() < static_cast<std::size_t>(n)) flags.resize(static_cast<std::size_t>(n));
  std::int32_t count = 0;
  // Dynamic chunks: a descheduled thread holds back only its own chunk, not a fixed
  // share of the vertices.
#pragma omp parallel for schedule(dynamic, 2048) reduction(+ : count) if (n > kParallelVertices)
  for (std::int32_t i = 0; i < n; ++i) {
    const float* p = v + 3 * static_cast<std::size_t>(i);
    std::uint8_t seen = 0;
    // The cheap box test comes first and spares the cloud search for vertices outside. A NaN
    // coordinate fails the comparisons and leaves the vertex unseen.
    if (p[0] >= box.min[0] && p[0] <= box.max[0] && p[1] >= box.min[1] && p[1] <= box.max[1] &&
        p[2] >= box.min[2] && p[2] <= box.max[2])
      seen = (!cloud || NearCloud(*cloud, p[0], p[1], p[2])) ? 1 : 0;
    flags[static_cast<std::size_t>(i)] = seen;
    count += seen;
  }

  indices.clear();
  indices.reserve(static_cast<std::size_t>(count));
  visible.Clear();
  visible.SetVertices(count, nullptr);
  float* out = visible.GetVertices();
  std::size_t at = 0;
  // A serial pass keeps the vertex order: flags 1, 0, 1, 1 give indices 0, 2, 3 and the positions
  // in the same sequence.
  for (std::int32_t i = 0; i < n; ++i) {
    if (!flags[static_cast<std::size_t>(i)]) continue;
    indices.push_back(i);
    if (out) std::copy_n(v + 3 * static_cast<std::size_t>(i), 3, out + 3 * at);
    ++at;
  }
  return count;
}

void ProjectMeshToView(const Mesh& mesh, Mesh& viewFrame, std::vector<std::uint8_t>& flags,
                       const CalibrationParameters& calibration, const Matrix4x4& transform,
                       PtCloud* cloud, std::int32_t width, std::int32_t height,
                       std::vector<float>& weights, std::vector<std::int32_t>& columns,
                       std::vector<std::int32_t>& rows) {
  TransformVertices(mesh, viewFrame, transform);
  Mesh visible;
  std::vector<std::int32_t> indices;
  const std::int32_t count = FindVisibleVertices(viewFrame, visible, ViewBox{}, flags, cloud, indices);
  // The flags are all 0 at this point, and viewFrame already holds the transformed mesh.
  if (count <= 0) return;

  // (u, v, 0) of every flagged vertex, for the neighbour search in the image plane.
  std::vector<float> projected(3 * static_cast<std::size_t>(count), 0.0f);
  const float* vis = visible.GetVertices();
  for (std::int32_t k = 0; k < count; ++k) {
    const float* p = vis + 3 * static_cast<std::size_t>(k);
    float code = 0.0f;
    calibration.Project(Point3f{p[0], p[1], p[2]}, projected[3 * k], projected[3 * k + 1], code);
  }
  KDtree tree;
  tree.Build(projected.data(), count);

  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  std::array<const float*, kNeighbourCapacity> found{};
  for (std::int32_t k = 0; k < count; ++k) {
    const std::size_t vertex = static_cast<std::size_t>(indices[static_cast<std::size_t>(k)]);
    const float u = projected[3 * k], v = projected[3 * k + 1];
    // Written as a negated test so that a NaN projection is dropped as well. The vertex loses its
    // flag but stays in the tree, so a surface just outside the image can still cover a vertex
    // inside it.
    if (!(u >= 0.0f && u < fw && v >= 0.0f && v < fh)) {
      flags[vertex] = 0;
      continue;
    }
    float weight = (u < kViewBorderPixels || u >= fw - kViewBorderPixels || v < kViewBorderPixels ||
                    v >= fh - kViewBorderPixels)
                       ? 0.5f
                       : 1.0f;
    // The radius is passed squared, 400 for 20 pixels.
    const std::int32_t near = tree.SearchRadius(&projected[3 * k], kViewBorderPixels * kViewBorderPixels,
                                                found.data(), kNeighbourCapacity);
    if (near > 0) {
      float zmax = -1000000.0f;
      for (std::int32_t j = 0; j < near; ++j) {
        // The tree's results are used as pointers into projected, three floats per vertex: an
        // offset of 12 floats is vertex 4. The buffer must not be reallocated while the tree is in
        // use.
        const std::size_t other = static_cast<std::size_t>(found[j] - projected.data()) / 3;
        zmax = std::max(zmax, vis[3 * other + 2]);
      }
      const float d = std::fabs(zmax - vis[3 * static_cast<std::size_t>(k) + 2]);
      // The larger the gap in depth, the smaller the weight: a gap of 2 turns 1.0 into 1.0 * 0.25
      // * 0.001 = 0.00025. Below 0.5 the vertex counts as part of the front surface and keeps its
      // weight.
      if (d >= 0.5f) weight = weight * (0.5f / d) * 0.001f;
    }
    // u and v are not negative here, so the cast rounds down, 12.9 to 12, and the pixel stays
    // inside the image.
    columns[vertex] = static_cast<std::int32_t>(u);
    rows[vertex] = static_cast<std::int32_t>(v);
    weights[vertex] = weight;
  }
}

}  // namespace quarra
