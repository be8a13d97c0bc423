#pragma once
// Rebuilds a finished mesh so that the folds and creases inside the restorative
// regions come out sharper: sample points are added on the folds between faces of the
// same kind (bumps or hollows) and at face centroids of the selection, and the whole
// surface is reconstructed from the mesh's vertices plus those points.
#include <memory>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

class MeshDetailEnhancer {
 public:
  class Pimpl;

  // The mesh is not owned and must not be used elsewhere during a run.
  explicit MeshDetailEnhancer(Mesh* mesh);

  // Replaces the mesh in place (vertices, triangles, colours from the nearest input
  // vertex; normals and texture coordinates go when the vertex count changes). Regions
  // that select no whole triangle, and a reconstruction that yields no face, leave the
  // mesh as it was.
  void Run(const std::vector<PolygonRegion3D>& regions);

 private:
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
