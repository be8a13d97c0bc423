/*
 * Cuts grid cells along an iso value and stitches the pieces into one mesh. Both public adders
 * settle which far edges a cell owns and hand over to one shared routine, which stores
 * interpolated vertices under their edge keys and appends three keys per triangle, both in the
 * calling thread's slot. Triangles hold no vertex indices at that stage; assembly sorts the
 * vertices of the slots by key and turns the triangle keys into positions in that sorted array.
 * Assembly belongs after the parallel region, since it reads the slots without a lock.
 */
#include "engine/registration/fusion/MarchingCubesWorker.h"

#include <omp.h>

#include <algorithm>

#include "engine/core/util/Log.h"
#include "engine/registration/fusion/MarchingCubesTables.h"

namespace quarra {

// The slot count is fixed here from the OpenMP thread limit of the moment. If a later region runs
// more threads than that, Slot returns -1 to the surplus threads and AddCell ignores their cells.
MarchingCubesWorker::MarchingCubesWorker(const std::array<std::int32_t, 3>& cellDims,
                                         const std::array<float, 3>& spacing)
    : dims_(cellDims), spacing_(spacing) {
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  vertices_.resize(threads);
  keys_.resize(threads);
  for (auto& k : keys_) k.reserve(50000);
}

MarchingCubesWorker::~MarchingCubesWorker() = default;

// The thread number counts within the innermost parallel region and is 0 in serial code. Nested
// regions restart it, so cells must not be added from several regions at once.
int MarchingCubesWorker::Slot() const {
  const int thread = omp_get_thread_num();
  if (thread >= static_cast<int>(vertices_.size())) {
    QLOG_ERROR("[BUG] thread {} beyond the {} slots of the marching-cubes worker", thread, vertices_.size());
    return -1;
  }
  return thread;
}

void MarchingCubesWorker::AddInteriorCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
                                          std::int16_t iso, std::int16_t minWeight) {
  // With 4 cells on an axis, index 3 is the last, since 3 + 1 == 4. That cell also owns its edges
  // at offset 1 there, because no next cell exists to store them.
  const std::array<bool, 3> last = {index[0] + 1 == dims_[0], index[1] + 1 == dims_[1], index[2] + 1 == dims_[2]};
  AddCell(cell, index, last, iso, minWeight, false, true);
}

void MarchingCubesWorker::AddBorderCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
                                        const std::array<std::int32_t, 3>& lastFlags, std::int16_t iso,
                                        std::int16_t minWeight, bool first) {
  const std::array<bool, 3> last = {lastFlags[0] != 0, lastFlags[1] != 0, lastFlags[2] != 0};
  AddCell(cell, index, last, iso, minWeight, true, first);
}

void MarchingCubesWorker::AddCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
                                  const std::array<bool, 3>& last, std::int16_t iso, std::int16_t minWeight,
                                  bool replace, bool addTriangles) {
  const int slot = Slot();
  if (slot < 0) return;
  bool valid[8];
  std::int16_t value[8];
  int caseIndex = 0;
  for (int i = 0; i < 8; ++i) {
    const ScanCell& corner = cell.corners[mc::kCornerToCell[i]];
    valid[i] = corner.weight >= minWeight;
    value[i] = corner.ValueAverage();
    // An invalid corner leaves its bit clear, just like a corner at or above iso, so the case
    // index cannot tell the two apart. The valid flags are therefore checked again for edges and
    // triangles.
    if (valid[i] && value[i] < iso) caseIndex |= 1 << i;
  }

  auto& vertices = vertices_[static_cast<std::size_t>(slot)];
  for (int e = 0; e < 12; ++e) {
    const int* end = mc::EdgeLowerEnd(e);
    // An edge at offset 1 on an axis belongs to the next cell along it, unless this
    // cell is the last one there.
    if ((end[0] && !last[0]) || (end[1] && !last[1]) || (end[2] && !last[2])) continue;
    const int a = mc::kEdgeCorners[e][0], b = mc::kEdgeCorners[e][1];
    if (!valid[a] || !valid[b] || ((caseIndex >> a) & 1) == ((caseIndex >> b) & 1)) continue;
    // The lower end names an edge the same way from neighbouring cells: edge 1 of cell (4, 7, 2)
    // and edge 3 of cell (5, 7, 2) both give (5, 7, 2) on axis 1.
    const std::int32_t X = index[0] + end[0], Y = index[1] + end[1], Z = index[2] + end[2];
    const int axis = mc::EdgeAxis(e);
    const std::int64_t key = EdgeKey(X, Y, Z, axis);
    if (!replace && vertices.count(key)) continue;

    // Fraction of the way from corner a to corner b at which the value reaches iso: with iso 0 and
    // values -500 and 1500 it is 500 / 2000 = 0.25. Position and colour share it.
    const float t = value[a] == value[b]
                        ? 0.0f
                        : std::clamp(static_cast<float>(iso - value[a]) / static_cast<float>(value[b] - value[a]),
                                     0.0f, 1.0f);
    EdgeVertex v;
    v.x = static_cast<float>(X) * spacing_[0];
    v.y = static_cast<float>(Y) * spacing_[1];
    v.z = static_cast<float>(Z) * spacing_[2];
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) += t * spacing_[static_cast<std::size_t>(axis)];
    const ScanCell& ca = cell.corners[mc::kCornerToCell[a]];
    const ScanCell& cb = cell.corners[mc::kCornerToCell[b]];
    std::uint8_t* channel[3] = {&v.red, &v.green, &v.blue};
    for (int k = 0; k < 3; ++k) {
      const float from = static_cast<float>(ca.ColorAverage(k));
      const float to = static_cast<float>(cb.ColorAverage(k));
      *channel[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((to - from) * t + from), 0, 255));
    }
    vertices[key] = v;
  }

  if (!addTriangles || mc::CaseEdgeMask(caseIndex) == 0) return;
  auto& keys = keys_[static_cast<std::size_t>(slot)];
  const std::int8_t* row = mc::CaseTriangles(caseIndex);
  for (int t = 0; row[t] != -1; t += 3) {
    bool keep = true;
    for (int k = 0; k < 3; ++k) {
      const int e = row[t + k];
      keep &= valid[mc::kEdgeCorners[e][0]] && valid[mc::kEdgeCorners[e][1]];
    }
    if (!keep) continue;
    for (int k = 0; k < 3; ++k) {
      const int e = row[t + k];
      const int* end = mc::EdgeLowerEnd(e);
      // Keys are stored even for edges this cell does not own. Their vertex comes from the owning
      // cell, possibly in another thread's slot, so the lookup has to wait for AssembleMesh.
      keys.push_back(EdgeKey(index[0] + end[0], index[1] + end[1], index[2] + end[2], mc::EdgeAxis(e)));
    }
  }
}

void MarchingCubesWorker::AssembleMesh(Mesh& out) {
  out.Clear();
  if (mesh_) {
    out = *mesh_;
    return;
  }
  // Set before the work is done, so the early exits below leave an empty mesh that later calls
  // hand back as the result.
  mesh_ = std::make_unique<Mesh>();

  // One entry per key; where several threads made the same edge, the lowest thread's
  // vertex is kept (stable sort, threads in order).
  std::vector<std::pair<std::int64_t, EdgeVertex>> merged;
  std::size_t total = 0;
  for (const auto& map : vertices_) total += map.size();
  merged.reserve(total);
  for (const auto& map : vertices_) merged.insert(merged.end(), map.begin(), map.end());
  std::stable_sort(merged.begin(), merged.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  merged.erase(std::unique(merged.begin(), merged.end(), [](const auto& l, const auto& r) { return l.first == r.first; }),
               merged.end());

  std::vector<std::int32_t> faces;
  for (const auto& keys : keys_) {
    for (std::size_t t = 0; t + 2 < keys.size(); t += 3) {
      std::int32_t tri[3];
      bool found = true;
      for (int k = 0; k < 3 && found; ++k) {
        // The position in the sorted array becomes the vertex index of the face, so `merged` must
        // keep its order from here on.
        const auto it = std::lower_bound(merged.begin(), merged.end(), keys[t + k],
                                         [](const auto& entry, std::int64_t key) { return entry.first < key; });
        found = it != merged.end() && it->first == keys[t + k];
        if (found) tri[k] = static_cast<std::int32_t>(it - merged.begin());
      }
      if (found) faces.insert(faces.end(), tri, tri + 3);
    }
  }
  if (merged.empty() || faces.empty()) return;

  const std::int32_t vertexCount = static_cast<std::int32_t>(merged.size());
  std::vector<float> positions(merged.size() * 3), colors(merged.size() * 3);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const EdgeVertex& v = merged[i].second;
    positions[3 * i] = v.x;
    positions[3 * i + 1] = v.y;
    positions[3 * i + 2] = v.z;
    colors[3 * i] = v.red / 255.0f;
    colors[3 * i + 1] = v.green / 255.0f;
    colors[3 * i + 2] = v.blue / 255.0f;
  }
  if (!mesh_->SetVertices(vertexCount, positions.data()) ||
      !mesh_->SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data()) ||
      !mesh_->SetColors(colors.data())) {
    QLOG_ERROR("No memory for a surface of {} vertices", vertexCount);
    mesh_->Clear();
    return;
  }
  out = *mesh_;
}

}  // namespace quarra
