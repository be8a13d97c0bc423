#pragma once
// Turns occupancy-grid cells into a coloured triangle mesh whose neighbouring
// triangles share vertices: a vertex is stored under the key of the grid edge it lies
// on, so every cell (and every thread) that meets the edge finds the same vertex.
// Cells may be added from several threads of one parallel region; each thread number
// has its own map and key array, and only AssembleMesh joins them, on one thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/OccGridBase.h"

namespace quarra {

struct EdgeVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // cell (0, 0, 0) has its corner at the origin
  std::uint8_t red = 0, green = 0, blue = 0;
};

class MarchingCubesWorker {
 public:
  // `cellDims` cells per axis of the whole grid that is polygonised, `spacing` the
  // cell edge per axis.
  MarchingCubesWorker(const std::array<std::int32_t, 3>& cellDims, const std::array<float, 3>& spacing);
  ~MarchingCubesWorker();
  MarchingCubesWorker(const MarchingCubesWorker&) = delete;
  MarchingCubesWorker& operator=(const MarchingCubesWorker&) = delete;

  // A cell inside one grid: edges at the grid's far faces belong to the last cells,
  // the others to the cell that has them at offset 0. The first vertex of an edge stays.
  void AddInteriorCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
                       std::int16_t iso, std::int16_t minWeight);
  // A copy of a cell that neighbouring blocks share: the caller says which far edges
  // the copy owns, the last vertex of an edge wins, and only the copy passed with
  // `first` adds triangles.
  void AddBorderCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
                     const std::array<std::int32_t, 3>& lastFlags, std::int16_t iso,
                     std::int16_t minWeight, bool first);
  // Joins the threads' vertices and triangles into `out` (emptied first). The result
  // is kept: every later call hands back a copy of it, whatever was added since.
  // Triangles that reach an edge without a vertex are dropped.
  void AssembleMesh(Mesh& out);

  std::int64_t EdgeKey(std::int32_t x, std::int32_t y, std::int32_t z, int axis) const {
    return ((std::int64_t{z} * (dims_[1] + 1) + y) * (dims_[0] + 1) + x) * 3 + axis;
  }
  int ThreadSlots() const { return static_cast<int>(vertices_.size()); }

 private:
  void AddCell(const mcInfo& cell, const std::array<std::int32_t, 3>& index,
               const std::array<bool, 3>& last, std::int16_t iso, std::int16_t minWeight,
               bool replace, bool addTriangles);
  // The calling thread's slot; -1 (with an error line) for a thread number beyond them.
  int Slot() const;

  std::array<std::int32_t, 3> dims_;
  std::array<float, 3> spacing_;
  std::vector<std::map<std::int64_t, EdgeVertex>> vertices_;
  std::vector<std::vector<std::int64_t>> keys_;  // three per triangle
  std::unique_ptr<Mesh> mesh_;
};

}  // namespace quarra
