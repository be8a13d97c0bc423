#pragma once
// The standard pose of an arch catalog: the mean scanning direction becomes -z, the
// occlusal level z = 0, the footprint is centred on the z axis and the arch curve
// turned to a fixed heading about z. The score is the length of the fitted arch curve
// over the footprint (0: no pose).
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/memory/ImageTypes.h"
#include "engine/finishing/direction/ArchViewSource.h"

namespace quarra {

struct ViewRay {
  std::array<float, 3> direction{};
  std::array<float, 3> position{};
};

class MeshDirectionAdjust {
 public:
  using Rays = std::map<std::int32_t, ViewRay>;
  using Vec3 = std::array<float, 3>;

  // The catalog types of the two arch groups.
  static bool IsLowerArch(int type) { return type == 0 || type == 3; }
  static bool IsUpperArch(int type) { return type == 1 || type == 4; }

  MeshDirectionAdjust() = default;

  // Identity and score 0, then the steps in order, stopping at the first that fails.
  // The transform and score keep what the steps wrote before a stop.
  bool Compute(int catalogType, const ArchViewSource* views, Matrix4x4& transform, float& score);
  bool Compute(int catalogType, Rays rays, std::vector<Point> archPoints, Matrix4x4& transform, float& score);

  // Gathers a ray per view record of the groups that hold points (the group pose times
  // the record's matrix: its position, and its z axis, reversed for the lower arch,
  // (0, 0, 0) for a type outside both arches; a later record of a view id replaces an
  // earlier one) and the arch points, thinned once per group and once more in a cloud
  // of `sampleStep` times the first group's cell size. False without views or with a
  // cell size of 0; no view record taken is logged as empty input and succeeds.
  bool Initialize(int catalogType, const ArchViewSource* views);

  // Takes the view rays and thinned arch points of a catalog (catalog coordinates;
  // directions already pointing from where the arch was scanned). An empty ray set is
  // logged as empty input; the later steps then do nothing.
  bool Initialize(int catalogType, Rays rays, std::vector<Point> archPoints);
  bool AlignToViewDirection(Matrix4x4& transform) const;
  bool CenterInPlane(Matrix4x4& transform) const;
  bool FitArchShape(Matrix4x4& transform, float& score) const;

  // Unit mean of the directions of the view clusters (views within 5 of a cluster's
  // first view and within about 14° of its direction), each cluster counted once;
  // (0, 0, 0) when they cancel.
  Vec3 MeanViewDirection() const;
  // The normal of the plane the view positions lie in, when the plane is distinct (the
  // mean direction otherwise), turned towards the mean direction.
  Vec3 EstimateViewPlaneNormal(std::size_t minimumRays, float weight) const;
  // The height (third row of the transform) at 5 % of the ordered heights of the arch
  // points; false without points.
  bool HeightQuantile(const Matrix4x4& transform, bool descending, float& quantile) const;
  // The 128 × 128 footprint of the transformed arch points within the height band on
  // the side of the teeth (row follows x, column y).
  void RasterizeArchMask(const Matrix4x4& transform, float band, Imagechar_pool& mask) const;

  int sampleStep = 10;

  const Rays& ViewRays() const { return rays_; }
  const std::vector<Point>& ArchPoints() const { return archPoints_; }

 private:
  Rays rays_;
  std::vector<Point> archPoints_;
  int catalogType_ = -1;
};

// Eigen-decomposition of a symmetric 3 × 3 matrix (row-major): eigenvalues ascending,
// the eigenvectors as the columns of `vectors`.
void SymmetricEigen3(const double matrix[3][3], double values[3], double vectors[3][3]);

}  // namespace quarra
