#pragma once
// The occlusal pressure map: for every vertex of two opposing jaw meshes, how close it
// comes to the other mesh (positive) or how deep it reaches into it (negative),
// smoothed over its neighbours and banded for display. Each mesh is measured on its
// own thread, its distances on two more. The last successful result is kept for the
// process and handed out again when the same two meshes come back.
#include <vtkSmartPointer.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/frame/Odontex.h"

class vtkCellLocator;
class vtkDoubleArray;
class vtkKdTreePointLocator;
class vtkPolyData;

namespace quarra {

class PressureMap {
 public:
  static constexpr double kSearchRadius = 2.0;
  static constexpr int kSkipAfterMiss = 10;
  static constexpr double kPenetrationLimit = 2.0;  // squared distance
  static constexpr double kGapLimit = 1.2;          // squared distance
  static constexpr double kCompressionThreshold = 0.1;
  static constexpr double kAlpha = 5.0;
  static constexpr double kSmoothingRadius = 0.632455532033676;  // 2 sqrt(1 / (2 alpha))
  static constexpr double kOutputBound = 99.0;
  static constexpr double kUnmeasured = 100.0;

  // Both records filled; true when each received at least one entry. Missing or
  // unreadable records, or a mesh without triangles or vertices, give false with the
  // records untouched.
  bool Compute(const KXMesh* first, const KXMesh* second, KXPointValue* firstResult,
               KXPointValue* secondResult);

  // Signed distances of `measured` to `other`, then the smoothed and banded values
  // into the record. False when memory ran out.
  bool ComputeForMesh(vtkPolyData* measured, vtkPolyData* other, KXPointValue* result);
  // One raw value per vertex of `measured` into `out`: 100 where nothing was measured.
  void ComputeSignedDistances(vtkPolyData* measured, vtkPolyData* other, vtkDoubleArray* out);
  // Raw values of vertices [first, end) against the surface under the locator, whose
  // polygon data carries cell normals.
  static void DistanceWorker(vtkCellLocator* locator, std::int64_t first, std::int64_t end,
                             vtkPolyData* measured, double* raw);
  // Smooths, bands and writes the reported vertices into the record.
  bool ComputePressureMap(vtkPolyData* measured, const double* raw, KXPointValue* result);
  // (value, squared distance) of the points within `radius` of p, except the closest
  // one (the vertex itself) and those with negative raw values.
  static std::vector<std::pair<double, double>> CollectNeighbourValues(
      const double p[3], double radius, vtkPolyData* measured, vtkKdTreePointLocator* locator,
      const double* raw);
  static vtkSmartPointer<vtkPolyData> ToPolyData(const KXMesh& mesh);

  // The raw value of one distance: squared distance d2 to the closest point, and
  // whether the vertex lies on the side the surface faces. Unmeasured: 100.
  static double RawValue(double d2, bool outside);
  // The banded value of a smoothed value g.
  static double Band(double g);

  // Computations actually run (cache hits excluded), for tests and benchmarks.
  static std::uint64_t ComputationCount();
  // Forgets the cached result (tests and benchmarks).
  static void ClearCache();
};

}  // namespace quarra
