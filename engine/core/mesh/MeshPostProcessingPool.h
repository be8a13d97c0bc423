#pragma once
// The mesh clean-up workspace: bound to one mesh, it builds the connectivity tables
// that clean-up needs on first use (vertex neighbours, vertex triangles, boundary
// flags, islands, a vertex KD-tree) and keeps them until an operation changes the
// mesh. The edit primitives rebuild the mesh from flags and hand the new arrays over
// by pointer exchange.
//
// The pool never owns the mesh: it must outlive the pool, and nobody else may
// replace its arrays while the pool holds tables for it. Nothing checks that the mesh
// still has the vertex count a table was built for. A null mesh makes every operation
// a no-op. One thread at a time uses a pool (the nearest-vertex query of MeshGeometry.h
// alone may run from several at once); triangle corners are expected to lie in [0, n).
// The repair, island and geometry operations are free functions over a pool
// (MeshRepairs.h, MeshIslands.h, MeshGeometry.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/mesh/ConnectionLists.h"
#include "engine/core/cloud/KDtree.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/cloud/PolygonRegion3D.h"

namespace quarra {

class MeshPostProcessingPool {
 public:
  explicit MeshPostProcessingPool(Mesh* mesh) : mesh_(mesh) {}
  MeshPostProcessingPool(const MeshPostProcessingPool&) = delete;
  MeshPostProcessingPool& operator=(const MeshPostProcessingPool&) = delete;
  virtual ~MeshPostProcessingPool();

  Mesh* GetMesh() const { return mesh_; }
  // The mesh when there is something to work on (vertices present), else null: the
  // operations over the pool do nothing on an empty or missing mesh.
  Mesh* GetUsableMesh() const {
    return mesh_ && mesh_->GetVertexCount() > 0 && mesh_->GetVertices() ? mesh_ : nullptr;
  }

  // Drops every table: connections, boundary flags, islands, region flags, vertex tree.
  void ReleaseTables();
  // Drops only the vertex-triangle table, for edits that change the triangle array
  // but not the vertices.
  void ReleaseTrConnections() { tr_.reset(); }
  // Drops only the vertex tree, for edits that move vertices: its node bounds would no
  // longer hold the points. The connection tables stay valid.
  void ReleaseKDtree() { tree_.reset(); }

  // For each vertex the distinct vertices sharing a triangle edge with it, in order of
  // first appearance (triangles with a repeated corner add none).
  void AllocateVtConnections();
  // For each vertex the triangles using it, ascending; a triangle with a repeated
  // corner is listed once per corner.
  void AllocateTrConnections();
  // Build when absent; null without a mesh (or, for neighbours, without vertices) or
  // when the table cannot be allocated.
  const ConnectionLists* GetVtConnections();
  const ConnectionLists* GetTrConnections();

  // 1 for boundary and isolated vertices, 0 for interior ones.
  const std::uint8_t* GetBoundaryFlags();

  // Edge-connected components, numbered in the order of their lowest vertex.
  void LabelIslands();
  std::int32_t GetIslandCount();
  const std::int32_t* GetIslandLabels();

  // KD-tree over the mesh's vertex array (valid while that array stays in place).
  void BuildKDtree();
  const KDtree* GetKDtree() const { return tree_.get(); }

  // Per vertex: 1 when the region list selects its position. Null for an empty list,
  // which leaves the flags of the previous call in place.
  const std::uint8_t* FlagVerticesInRegions(const std::vector<PolygonRegion3D>& regions);

  // Rebuilds `target` (the pool's mesh or another) from the pool's mesh with the
  // triangles whose three corners are all flagged 1 (invert: not all), then drops the
  // vertices no kept triangle uses.
  void KeepTrianglesByVertexFlags(const std::uint8_t* flags, Mesh* target, bool invert);
  // The same with one flag per triangle: kept when not 0 (invert: when 0).
  void KeepTrianglesByFlags(const std::uint8_t* flags, Mesh* target, bool invert);
  // Drops the vertices no triangle uses; survivors are renumbered in the order of
  // their first use in the triangle array. A mesh that uses every vertex is untouched.
  void RemoveUnreferencedVertices();
  // Moves all of `other` into the pool's mesh (own vertices and triangles first);
  // `other` is left empty. Missing normals become zero vectors, missing colours white.
  void AppendMesh(Mesh* other);
  // Per-axis extremes of the vertices. Without vertices min is set to max as given.
  void ComputeBoundingBox(float min[3], float max[3]);

  // The boundary rule that needs no connection tables: an edge used by an odd number
  // of valid triangles (distinct corners in [0, n)) marks both its ends, and a vertex
  // no valid triangle uses is marked too. `flags` holds n bytes.
  static void FlagBoundaryByEdgeParity(const Mesh& mesh, std::uint8_t* flags);

 private:
  template <typename Pass>
  void KeepTriangles(const char* function, Mesh* target, std::int64_t passing, Pass pass);

  Mesh* mesh_;
  std::unique_ptr<ConnectionLists> vt_;
  std::unique_ptr<ConnectionLists> tr_;
  std::vector<std::uint8_t> boundary_;
  bool hasBoundary_ = false;
  std::vector<std::int32_t> islands_;
  std::int32_t islandCount_ = 0;
  bool hasIslands_ = false;
  std::vector<std::uint8_t> regionFlags_;
  std::unique_ptr<KDtree> tree_;
};

}  // namespace quarra
