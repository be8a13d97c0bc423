#pragma once
// The exact library's least-squares conformal map of a mesh (its default pins: two
// extreme vertices of the longest border, Eigen's sparse solver), as u, v per vertex.
// Include in one translation unit per program: it instantiates the whole solver.
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_parameterization/LSCM_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/parameterize.h>

#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra::testing {

inline bool CgalConformalMap(const Mesh& mesh, std::vector<double>& uv) {
  using Kernel = CGAL::Simple_cartesian<double>;
  using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
  namespace SMP = CGAL::Surface_mesh_parameterization;
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Vertex_index> vertices;
  const float* p = mesh.GetVertices();
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i)
    vertices.push_back(sm.add_vertex(Kernel::Point_3(p[3 * i], p[3 * i + 1], p[3 * i + 2])));
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    if (sm.add_face(vertices[f[3 * t]], vertices[f[3 * t + 1]], vertices[f[3 * t + 2]]) == SurfaceMesh::null_face())
      return false;
  const auto border = CGAL::Polygon_mesh_processing::longest_border(sm).first;
  auto map = sm.add_property_map<SurfaceMesh::Vertex_index, Kernel::Point_2>("v:uv").first;
  if (SMP::parameterize(sm, SMP::LSCM_parameterizer_3<SurfaceMesh>(), border, map) != SMP::OK) return false;
  uv.assign(2 * vertices.size(), 0.0);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    uv[2 * i] = map[vertices[i]].x();
    uv[2 * i + 1] = map[vertices[i]].y();
  }
  return true;
}

}  // namespace quarra::testing
