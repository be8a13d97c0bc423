/*
 * Checks the host's mesh records and copies them into VTK polygon data. IsReadableMeshRecord has
 * to pass first, because MeshRecordToPolyData indexes the record's arrays by its counts without a
 * check of its own. The polygon data gets its own arrays and does not refer to the record
 * afterwards.
 */
#include "engine/finishing/occlusion/MeshRecord.h"

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <cstddef>

#include "engine/core/util/Log.h"

namespace quarra {

bool IsReadableMeshRecord(const KXMesh* mesh, const char* scope) {
  const char* problem = nullptr;
  if (!mesh) {
    problem = "no mesh record";
  } else if (mesh->vertex_count < 0 || mesh->face_count < 0) {
    problem = "negative vertex or triangle count";
  } else if ((mesh->vertex_count > 0 && !mesh->vertices) || (mesh->face_count > 0 && !mesh->faces)) {
    problem = "missing vertex or triangle array";
  } else {
    // The counts are known to be non-negative here, so the cast cannot wrap to a huge size.
    // Multiplying after it keeps 3 * count from overflowing int, as 800,000,000 vertices would.
    const std::size_t n3 = 3 * static_cast<std::size_t>(mesh->vertex_count);
    for (std::size_t i = 0; i < n3 && !problem; ++i)
      if (!std::isfinite(mesh->vertices[i])) problem = "non-finite vertex coordinate";
    const std::size_t f3 = 3 * static_cast<std::size_t>(mesh->face_count);
    // With no vertices every corner fails, since no index is both >= 0 and < 0.
    for (std::size_t i = 0; i < f3 && !problem; ++i)
      if (mesh->faces[i] < 0 || mesh->faces[i] >= mesh->vertex_count) problem = "triangle corner outside the vertices";
  }
  if (!problem) return true;
  QLOG_ERROR_IN(scope, problem);
  return false;
}

vtkSmartPointer<vtkPolyData> MeshRecordToPolyData(const KXMesh& mesh) {
  const vtkIdType n = mesh.vertex_count;
  auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
  coordinates->SetNumberOfComponents(3);
  coordinates->SetNumberOfTuples(n);
  double* xyz = coordinates->GetPointer(0);
  for (vtkIdType i = 0; i < 3 * n; ++i) xyz[i] = mesh.vertices[i];
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetData(coordinates);

  const vtkIdType t = mesh.face_count;
  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
  offsets->SetNumberOfTuples(t + 1);
  connectivity->SetNumberOfTuples(3 * t);
  // One offset more than triangles, the last marking the end of the connectivity: two triangles
  // give 0, 3, 6, and none gives just 0.
  for (vtkIdType c = 0; c <= t; ++c) offsets->SetValue(c, 3 * c);
  for (vtkIdType k = 0; k < 3 * t; ++k) connectivity->SetValue(k, mesh.faces[k]);
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  triangles->SetData(offsets, connectivity);

  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetPolys(triangles);
  return poly;
}

}  // namespace quarra
