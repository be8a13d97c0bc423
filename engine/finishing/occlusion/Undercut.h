#pragma once
// Undercut analysis: the vertices of a jaw mesh, inside a circle of the view, from
// which a segment along the insertion direction meets the mesh again.
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/frame/Odontex.h"

class vtkPolyData;

namespace quarra {

class Undercut {
 public:
  static constexpr double kSegmentLength = 50.0;

  void Reset();
  void SetCircle(float centreX, float centreY, float radius);
  // Candidates (vertices whose transformed x, y lie strictly inside the circle), then
  // the segment tests. False when the mesh record cannot be read (nothing computed).
  bool Compute(const KXMesh* mesh, const Matrix4x4& transform, const double direction[3]);
  // Segments p -> p + 50 D of the candidates; appends the undercut vertices.
  void FindOccludedPoints(vtkPolyData* mesh, const Matrix4x4& transform, const double direction[3]);
  // New arrays with the undercut vertices (values 0) into the record; what the record
  // held before is left alone.
  bool GetResult(KXPointValue* result) const;

  // D: the image of the point (0, 0, 1) under T, translation included.
  static void Direction(const Matrix4x4& transform, double direction[3]);

  const std::vector<std::int32_t>& Candidates() const { return candidates_; }
  const std::vector<std::int32_t>& UndercutVertices() const { return undercut_; }

 private:
  float centreX_ = 0.0f, centreY_ = 0.0f, radius_ = 100.0f;
  std::vector<std::int32_t> candidates_;
  std::vector<std::int32_t> undercut_;
};

}  // namespace quarra
