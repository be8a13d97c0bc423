/*
 * Loads the truth mesh into a VTK surface and builds a cell locator over it once, then moves the
 * points one by one into the truth's coordinates, asks the locator for the closest surface point
 * and folds the distances into a mean and a maximum.
 */
#include "tools/demo/SurfaceDistance.h"

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace quarra::demo {

DistanceSummary DistancesToTriangles(const Mesh& truth, const float* points, std::int64_t count,
                                     const Matrix4x4& toTruth) {
  DistanceSummary d;
  // Leaving here also keeps the mean below from being divided by zero.
  if (count <= 0 || truth.GetFaceCount() == 0) return d;
  vtkNew<vtkPoints> vertices;
  vertices->SetNumberOfPoints(truth.GetVertexCount());
  for (std::int32_t v = 0; v < truth.GetVertexCount(); ++v) vertices->SetPoint(v, truth.GetVertices() + 3 * v);
  vtkNew<vtkCellArray> triangles;
  for (std::int32_t f = 0; f < truth.GetFaceCount(); ++f) {
    const std::int32_t* t = truth.GetFaces() + 3 * f;
    const vtkIdType ids[3] = {t[0], t[1], t[2]};
    triangles->InsertNextCell(3, ids);
  }
  vtkNew<vtkPolyData> surface;
  surface->SetPoints(vertices);
  surface->SetPolys(triangles);
  vtkNew<vtkCellLocator> locator;
  locator->SetDataSet(surface);
  locator->BuildLocator();
  for (std::int64_t i = 0; i < count; ++i) {
    float moved[3];
    toTruth.TransformPoint(points[3 * i], points[3 * i + 1], points[3 * i + 2], moved);
    double p[3] = {moved[0], moved[1], moved[2]}, nearest[3];
    vtkIdType cell = 0;
    int sub = 0;
    double squared = 0.0;
    locator->FindClosestPoint(p, nearest, cell, sub, squared);
    // The root is taken before summing, so the mean is of distances and not of squares: squared
    // values 9 and 16 give 3.5.
    const double e = std::sqrt(squared);
    d.mean += e;
    d.max = std::max(d.max, e);
  }
  d.mean /= static_cast<double>(count);
  return d;
}

}  // namespace quarra::demo
