/*
 * Decides island by island, or by a box, which vertices stay, and hands the pool one flag per
 * vertex to rebuild its mesh from. Island sizes come from counting the pool's labels, and a label
 * serves directly as index into the size and flag arrays. The rebuild comes last in each removal,
 * since labels, positions and flags all refer to the vertex numbering before it. Box and size
 * rules set the flags first; cylinder rescue and protection can only add to them.
 */
#include "engine/core/mesh/MeshIslands.h"

#include <algorithm>
#include <new>

namespace quarra {
namespace {

// Vertices per label; empty when the islands cannot be labelled.
std::vector<std::int32_t> CountIslands(MeshPostProcessingPool& pool) {
  const std::int32_t* labels = pool.GetIslandLabels();
  if (!labels) return {};
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(pool.GetIslandCount()), 0);
  const std::int32_t n = pool.GetMesh()->GetVertexCount();
  for (std::int32_t v = 0; v < n; ++v) ++sizes[labels[v]];
  return sizes;
}

// Each axis owns two bits, the lower for below the minimum and the upper for above the maximum.
// For y (a = 1) they are 1 << 2 = 4 and 2 << 2 = 8, matching BoxSide. A point on a face of the box
// counts as inside.
std::int32_t SidesOutside(const float* p, const float* o, const float* s) {
  std::int32_t sides = 0;
  for (int a = 0; a < 3; ++a) {
    if (p[a] < o[a]) sides |= 1 << (2 * a);
    if (p[a] > o[a] + s[a]) sides |= 2 << (2 * a);
  }
  return sides;
}

// Only sets flags, so it must run after `keep` has been filled; `protect` needs one byte per
// vertex.
void Protect(std::vector<std::uint8_t>& keep, const std::uint8_t* protect) {
  if (!protect) return;
  for (std::size_t v = 0; v < keep.size(); ++v)
    if (protect[v]) keep[v] = 1;
}

}  // namespace

std::vector<IslandSize> SortedIslandSizes(MeshPostProcessingPool& pool) {
  if (!pool.GetUsableMesh()) return {};
  const std::vector<std::int32_t> sizes = CountIslands(pool);
  std::vector<IslandSize> list;
  list.reserve(sizes.size());
  for (std::size_t l = 0; l < sizes.size(); ++l)
    list.push_back({static_cast<std::int32_t>(l), sizes[l]});
  // Stability keeps islands of equal size in label order, so the front entry is the same island
  // that KeepLargestIsland picks.
  std::stable_sort(list.begin(), list.end(),
                   [](const IslandSize& a, const IslandSize& b) { return a.size > b.size; });
  return list;
}

std::int32_t RemoveSmallIslands(MeshPostProcessingPool& pool, std::int32_t minVertices,
                                bool useBox, const float boxOrigin[3], const float boxSize[3],
                                std::int32_t sideMask) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return 0;
  const std::vector<std::int32_t> sizes = CountIslands(pool);
  const std::int32_t* labels = pool.GetIslandLabels();
  if (!labels) return 0;
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<std::uint8_t> kept(sizes.size());
  for (std::size_t l = 0; l < sizes.size(); ++l) kept[l] = sizes[l] >= minVertices;
  std::int32_t result = 0;
  if (useBox && boxOrigin && boxSize) {
    std::vector<std::int32_t> sides(sizes.size(), 0);
    // Sides are gathered over whole islands before any rescue, because a single vertex can decide
    // for its island. Islands large enough already report all their sides straight into the
    // result.
    for (std::int32_t v = 0; v < n; ++v) {
      const std::int32_t s =
          SidesOutside(mesh->GetVertices() + 3 * static_cast<std::size_t>(v), boxOrigin, boxSize);
      if (kept[labels[v]]) result |= s;
      else sides[labels[v]] |= s;
    }
    for (std::size_t l = 0; l < sizes.size(); ++l)
      if (!kept[l] && (sides[l] & sideMask)) {
        kept[l] = 1;
        // A rescued island reports only the sides asked for: with sideMask 3 and sides 2 | 8 = 10,
        // it is kept and adds 2.
        result |= sides[l] & sideMask;
      }
  }
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) keep[v] = kept[labels[v]];
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
  return useBox ? result : 0;
}

void RemoveMinorIslands(MeshPostProcessingPool& pool, const std::uint8_t* protect) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const std::vector<IslandSize> list = SortedIslandSizes(pool);
  const std::int32_t* labels = pool.GetIslandLabels();
  if (!labels || list.empty()) return;
  // Indexed by label, not by rank; the list has one entry per label, so its length fits.
  std::vector<std::uint8_t> keepIsland(list.size(), 0);
  keepIsland[list.front().label] = 1;
  for (const IslandSize& island : list)
    if (island.size > 10000) keepIsland[island.label] = 1;
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) keep[v] = keepIsland[labels[v]];
  // Must precede Protect: the rescue fits only vertices not yet kept, so protecting first would
  // remove points from the cloud being tested.
  RescueCylindricalIslands(pool, list, keep.data());
  Protect(keep, protect);
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
}

// Starts at entry 1 because the first, largest island is taken as kept already. The flags must be
// filled in beforehand; they are only raised here, and the mesh is not rebuilt.
void RescueCylindricalIslands(MeshPostProcessingPool& pool, const std::vector<IslandSize>& sizes,
                              std::uint8_t* keep) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh || !keep || sizes.size() < 2) return;
  const std::int32_t* labels = pool.GetIslandLabels();
  if (!labels) return;
  const std::int32_t n = mesh->GetVertexCount();
  const float* p = mesh->GetVertices();
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    if (sizes[i].size <= 1999) continue;
    std::vector<float> xyz;
    for (std::int32_t v = 0; v < n; ++v)
      if (labels[v] == sizes[i].label && !keep[v])
        xyz.insert(xyz.end(), p + 3 * static_cast<std::size_t>(v),
                   p + 3 * static_cast<std::size_t>(v) + 3);
    // The cloud is empty when the whole island is kept already, and the costlier fit is then
    // skipped.
    if (xyz.empty() || !FitsCylinder(xyz)) continue;
    for (std::int32_t v = 0; v < n; ++v)
      if (labels[v] == sizes[i].label) keep[v] = 1;
  }
}

void KeepLargestIsland(MeshPostProcessingPool& pool, const std::uint8_t* protect) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh) return;
  const std::vector<std::int32_t> sizes = CountIslands(pool);
  const std::int32_t* labels = pool.GetIslandLabels();
  if (!labels || sizes.empty()) return;
  // max_element returns the first maximum, and its position is the label.
  const auto largest =
      static_cast<std::int32_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  const std::int32_t n = mesh->GetVertexCount();
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) keep[v] = labels[v] == largest;
  Protect(keep, protect);
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
}

void CropByBox(MeshPostProcessingPool& pool, const float box[6], bool invert) {
  Mesh* mesh = pool.GetUsableMesh();
  if (!mesh || !box) return;
  const std::int32_t n = mesh->GetVertexCount();
  // One byte per flag lets threads write neighbouring elements independently, which the packed
  // bits of vector<bool> would not.
  std::vector<std::uint8_t> keep;
  try {
    keep.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return;
  }
  const float* p = mesh->GetVertices();
#pragma omp parallel for schedule(static)
  for (std::int32_t v = 0; v < n; ++v) {
    const float* q = p + 3 * static_cast<std::size_t>(v);
    const bool inside = box[0] <= q[0] && q[0] <= box[3] && box[1] <= q[1] && q[1] <= box[4] &&
                        box[2] <= q[2] && q[2] <= box[5];
    // Unequal means keep: inside without invert, or outside with it. A NaN coordinate fails the
    // comparisons and counts as outside.
    keep[v] = inside != invert;
  }
  pool.KeepTrianglesByVertexFlags(keep.data(), mesh, false);
}

}  // namespace quarra
