/*
 * Copies an indexed triangle mesh into a CGAL halfedge mesh and closes border cycles in place. The
 * conversion keeps the vertex order and counts the faces CGAL will not take, which lets a caller
 * use it as a check on orientation and manifoldness. The filling first scans the whole mesh for
 * borders and measures them, and changes the mesh only after that.
 */
#pragma once
// CGAL's side of the hole-filling comparisons (tests and benchmark): our meshes as
// CGAL surface meshes, and CGAL's refine-and-fair filling of every hole but the
// border of largest extent.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/distance.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra::testing {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

inline SurfaceMesh ToSurfaceMesh(const Mesh& mesh, int* rejectedFaces = nullptr) {
  SurfaceMesh out;
  int rejected = 0;
  std::vector<SurfaceMesh::Vertex_index> vertices;
  const float* p = mesh.GetVertices();
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v)
    vertices.push_back(out.add_vertex(Kernel::Point_3(p[3 * v], p[3 * v + 1], p[3 * v + 2])));
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    // add_face adds nothing and returns the null face when the triangle would break the halfedge
    // structure, for example by using an edge a second time in the same direction. The count is
    // the only trace of it.
    const auto face = out.add_face(vertices[f[3 * t]], vertices[f[3 * t + 1]], vertices[f[3 * t + 2]]);
    if (face == SurfaceMesh::null_face()) ++rejected;
  }
  if (rejectedFaces) *rejectedFaces = rejected;
  return out;
}

// Fills every border cycle but the one of largest extent (the cervical border).
inline void FillWithCgal(SurfaceMesh& mesh) {
  std::vector<SurfaceMesh::Halfedge_index> cycles;
  std::vector<double> extents;
  std::set<SurfaceMesh::Halfedge_index> seen;
  for (auto h : mesh.halfedges()) {
    // One pass of the inner loop marks a whole border cycle as seen, so each cycle is recorded
    // once, by the first of its halfedges met.
    if (!mesh.is_border(h) || seen.count(h)) continue;
    CGAL::Bbox_3 box;
    for (auto g : CGAL::halfedges_around_face(h, mesh)) {
      seen.insert(g);
      box += mesh.point(mesh.target(g)).bbox();
    }
    cycles.push_back(h);
    extents.push_back(std::hypot(box.xmax() - box.xmin(), box.ymax() - box.ymin(), box.zmax() - box.zmin()));
  }
  // Extent is the diagonal of the cycle's bounding box, not its vertex count. On a tie the first
  // cycle stays open; without cycles the index is 0 and the loop below does not run.
  const std::size_t outer = std::max_element(extents.begin(), extents.end()) - extents.begin();
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    if (i == outer) continue;
    std::vector<SurfaceMesh::Face_index> faces;
    std::vector<SurfaceMesh::Vertex_index> vertices;
    PMP::triangulate_refine_and_fair_hole(mesh, cycles[i], std::back_inserter(faces), std::back_inserter(vertices));
  }
}

}  // namespace quarra::testing
