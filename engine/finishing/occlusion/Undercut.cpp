/*
 * Finds the vertices of a mesh that the mesh itself covers along a direction. SetCircle sets the
 * region, Compute collects the candidates inside it and calls FindOccludedPoints, and GetResult
 * hands the hits over. Compute and FindOccludedPoints append to the stored lists without clearing
 * them, so Reset has to come before a new analysis, and SetCircle after Reset, which puts the
 * radius back to 100.
 */
#include "engine/finishing/occlusion/Undercut.h"

#include <vtkIdList.h>
#include <vtkOBBTree.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>

#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/occlusion/MeshRecord.h"

namespace quarra {

void Undercut::Reset() {
  radius_ = 100.0f;
  candidates_.clear();
  undercut_.clear();
}

void Undercut::SetCircle(float centreX, float centreY, float radius) {
  centreX_ = centreX;
  centreY_ = centreY;
  radius_ = radius;
}

void Undercut::Direction(const Matrix4x4& t, double d[3]) {
  for (int r = 0; r < 3; ++r) d[r] = static_cast<double>(t(r, 2)) + static_cast<double>(t(r, 3));
}

bool Undercut::Compute(const KXMesh* mesh, const Matrix4x4& t, const double direction[3]) {
  if (!IsReadableMeshRecord(mesh, "quarra::Undercut::Compute")) return false;
  vtkSmartPointer<vtkPolyData> poly = MeshRecordToPolyData(*mesh);
  const float* v = mesh->vertices;
  // The circle is tested on transformed positions, while the segments later start at the
  // untransformed vertices, so the direction is taken in the mesh's own coordinates.
  for (std::int32_t i = 0; i < mesh->vertex_count; ++i) {
    const double px = v[3 * i], py = v[3 * i + 1], pz = v[3 * i + 2];
    const float x = static_cast<float>(t(0, 0) * px + t(0, 1) * py + t(0, 2) * pz + t(0, 3));
    const float y = static_cast<float>(t(1, 0) * px + t(1, 1) * py + t(1, 2) * pz + t(1, 3));
    const float e = std::sqrt((x - centreX_) * (x - centreX_) + (y - centreY_) * (y - centreY_));
    if (e < radius_) candidates_.push_back(i);
  }
  // Without candidates or triangles no tree is built; the call still succeeds and adds nothing.
  if (!candidates_.empty() && mesh->face_count > 0) FindOccludedPoints(poly, t, direction);
  return true;
}

void Undercut::FindOccludedPoints(vtkPolyData* mesh, const Matrix4x4&, const double d[3]) {
  auto tree = vtkSmartPointer<vtkOBBTree>::New();
  tree->SetDataSet(mesh);
  tree->BuildLocator();
  const vtkIdType n = mesh->GetNumberOfPoints();
  // Candidates are ascending: a binary search finds what the per-vertex lookup needs.
  std::vector<std::int32_t> flags(static_cast<std::size_t>(n), -1);
  vtkPoints* points = mesh->GetPoints();
#pragma omp parallel for schedule(static)
  for (vtkIdType i = 0; i < n; ++i) {
    if (!std::binary_search(candidates_.begin(), candidates_.end(), static_cast<std::int32_t>(i))) continue;
    double p[3], q[3];
    points->GetPoint(i, p);
    // d is not normalised: the segment is 50 long only when d has length 1.
    for (int k = 0; k < 3; ++k) q[k] = p[k] + kSegmentLength * d[k];
    auto hits = vtkSmartPointer<vtkPoints>::New();
    tree->IntersectWithLine(p, q, hits, nullptr);
    // The start vertex itself is one crossing; a second one is the mesh above it.
    if (hits->GetNumberOfPoints() > 1) flags[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
  }
  // Each iteration wrote only its own flag, so the parallel loop needs no lock; collecting
  // serially gives ascending indices whatever the thread count.
  for (std::int32_t f : flags)
    if (f != -1) undercut_.push_back(f);
}

bool Undercut::GetResult(KXPointValue* result) const {
  if (!result) return false;
  const std::vector<float> zeros(undercut_.size(), 0.0f);
  return HandOverPointValues(*result, undercut_, zeros);
}

}  // namespace quarra
