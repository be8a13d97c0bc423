#pragma once
// The surface types and steps behind MeshDetailEnhancer (CGAL's surface mesh of
// double-precision points). Only the enhancer's own translation units and its tests
// include this header: it pulls in CGAL.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/finishing/detail/MeshDetailEnhancer.h"

namespace quarra {

using DetailKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using DetailPoint = DetailKernel::Point_3;
using DetailVector = DetailKernel::Vector_3;
using SurfaceMesh = CGAL::Surface_mesh<DetailPoint>;
using SurfaceVertex = SurfaceMesh::Vertex_index;
using SurfaceFace = SurfaceMesh::Face_index;

// The sample points of a run, ordered by x, then y, then z; exact duplicates merge.
using DetailPointSet = std::set<std::array<double, 3>>;

// Classifies the vertices and faces of one surface mesh as bumps (1: the vertex lies on
// the outer side of its ring), hollows (0) or undecided / mixed (2).
class MeshAnalyzer {
 public:
  // (index, tag): the element itself first, then its neighbours.
  using Neighbourhood = std::vector<std::pair<std::int32_t, std::int32_t>>;

  explicit MeshAnalyzer(SurfaceMesh& mesh) : mesh_(&mesh) {}

  // Normals, neighbourhoods, vertex then face tags; false when the normals cannot be
  // added (a property of that name exists already).
  bool Analyze();
  // Unit face normals "f:normals", then vertex normals "v:normal" from them.
  bool CalculateNormals();

  std::int32_t VertexTag(SurfaceVertex v) const;
  std::int32_t FaceTag(SurfaceFace f) const;
  DetailVector FaceNormal(SurfaceFace f) const { return faceNormals_[f]; }
  DetailVector VertexNormal(SurfaceVertex v) const { return vertexNormals_[v]; }
  const std::map<std::int32_t, Neighbourhood>& VertexNeighbourhoods() const { return vertexRings_; }
  const std::map<std::int32_t, Neighbourhood>& FaceNeighbourhoods() const { return faceRings_; }

 private:
  void BuildNeighbourhoods();
  void ClassifyVertices();
  void ClassifyFaces();

  SurfaceMesh* mesh_;
  SurfaceMesh::Property_map<SurfaceVertex, DetailVector> vertexNormals_;
  SurfaceMesh::Property_map<SurfaceFace, DetailVector> faceNormals_;
  std::map<std::int32_t, Neighbourhood> vertexRings_;
  std::map<std::int32_t, Neighbourhood> faceRings_;
};

// The mean of the face's three corners.
std::array<double, 3> FaceCentroid(const SurfaceMesh& mesh, SurfaceFace f);

// Faces A and B across the edge p0-p1, with apexes u0 in A and u1 in B. When the
// apexes' midpoint lies above the edge's midpoint along the summed face normals
// (positive sense; below for the negative one), adds the points two thirds of the way
// from u0, and from u1 when B is not yet visited, toward the point X on the line
// through the apexes' midpoint parallel to the edge that is as far from p0 as from p1;
// marks the faces visited. False, adding nothing, otherwise.
bool AddFoldPoints(const SurfaceMesh& mesh, const MeshAnalyzer& analyzer, SurfaceFace a, SurfaceFace b,
                   SurfaceVertex p0, SurfaceVertex p1, SurfaceVertex u0, SurfaceVertex u1, bool positive,
                   std::vector<std::uint8_t>& visited, DetailPointSet& points);

// One point per face of the analysed mesh: a fold point where a bump (hollow) face
// meets another one across a valley (ridge), else its centroid.
void AddDetailPoints(const SurfaceMesh& mesh, const MeshAnalyzer& analyzer, DetailPointSet& points);

class MeshDetailEnhancer::Pimpl {
 public:
  explicit Pimpl(Mesh* mesh) : mesh_(mesh) {}

  void Run(const std::vector<PolygonRegion3D>& regions);

  // The triangles whose three corners lie in the regions, and every mesh vertex.
  void BuildRegionMesh(const std::vector<PolygonRegion3D>& regions);
  // The reconstruction over every vertex plus the detail points, oriented like the
  // selection and trimmed.
  void Enhance(SurfaceMesh& output);
  // A copy of the surface, or the surface with every face reversed when its mean face
  // normal points against `meanNormal`.
  static void OrientLike(const SurfaceMesh& surface, const DetailVector& meanNormal, SurfaceMesh& output);
  // Peels border faces whose longest edge exceeds 0.8 or four times the shortest,
  // going on inward through their neighbours; then compacts the mesh.
  static void TrimBorder(SurfaceMesh& output);
  // Replaces the mesh's vertices, triangles and colours with the output's.
  void WriteBack(const SurfaceMesh& output);
  // Per vertex (xyz triples) the colour of the nearest input vertex (the lowest index
  // among exact ties); white when the input has no colours.
  std::vector<float> TransferColours(const std::vector<float>& vertices) const;

  const SurfaceMesh& RegionMesh() const { return regionMesh_; }

 private:
  Mesh* mesh_;
  SurfaceMesh regionMesh_;
  std::vector<std::array<double, 3>> allVertices_;
};

}  // namespace quarra
