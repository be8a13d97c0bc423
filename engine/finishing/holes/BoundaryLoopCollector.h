#pragma once
// Finds the border loops of a triangle mesh (closed chains of directed triangle edges
// whose reverse belongs to no triangle) and decides which are holes: the loop of
// largest extent is the outer border of the scan and normally not one.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/finishing/holes/HolePatch.h"

namespace quarra {

class BoundaryLoopCollector {
 public:
  // From a vertex, the ends of the border half-edges leaving it, ascending.
  using BorderMap = std::map<std::int32_t, std::deque<std::int32_t>>;

  // keepOuter: the outer loop is returned as the first hole, and the shape filter is
  // inverted (no caller of this system sets it). skipShapeFilter: every hole passes.
  BoundaryLoopCollector(Mesh* mesh, bool keepOuter, bool skipShapeFilter);

  BorderMap BoundaryEdges() const;
  // Every border loop, no selection, in the order the loops close; a loop split off at
  // a pinched vertex comes before the loop it was split from. Open chains are dropped.
  void ExtractLoops(std::vector<std::vector<std::int32_t>>& loops) const;
  // The holes as patches holding the mesh and the loop, largest extent first; the
  // outer border and (with regions) every hole touching the regions left out.
  void CollectHoles(std::vector<HolePatch>& holes, const std::vector<PolygonRegion3D>* regions);

  // Whether a comes before b: the smaller diagonal of its loop's bounding box.
  static bool CompareExtent(const HolePatch& a, const HolePatch& b);
  // Drops the patches that fail the shape test (keepOuter: those that pass).
  void ShapeFilter(std::vector<HolePatch>& patches);
  // How well a trial triangulation of the patch agrees with the vertex normals, 0..1.
  // The patch keeps the trial triangles.
  float OrientationScore(HolePatch& patch);

  // The mesh's vertex-to-triangle lists, for the triangulators of the caller.
  const ConnectionLists* VertexTriangles() const { return vertexTriangles_; }

 private:
  bool keepOuter_;
  bool skipShapeFilter_;
  Mesh* mesh_;
  MeshPostProcessingPool pool_;
  const ConnectionLists* vertexTriangles_ = nullptr;
};

}  // namespace quarra
