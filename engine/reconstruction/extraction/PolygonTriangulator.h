#pragma once
// Cuts a closed loop of iso-surface vertices into triangles of least summed area:
// three and four vertices directly, five and more by memoised search over sub-polygons.
#include <array>
#include <vector>

namespace quarra::poisson {

class PolygonTriangulator {
 public:
  // Replaces the triangles by the triangulation of the loop (none below 3 vertices).
  void Triangulate(const std::vector<std::array<double, 3>>& vertices, std::vector<std::array<int, 3>>& triangles);

 private:
  double Area(int i, int j);
  void Collect(int i, int j, std::vector<std::array<int, 3>>& triangles) const;
  int End(int i, int j) const { return i < j ? i + n_ : i; }

  const std::vector<std::array<double, 3>>* vertices_ = nullptr;
  int n_ = 0;
  // Per sub-polygon (i forward to j), index i * n + j: best area (-1 = not computed)
  // and the vertex closing the triangle on (i, j) (-1 = none).
  std::vector<double> area_;
  std::vector<int> choice_;
};

// The triangle measure: the length of the cross product of two edge vectors (twice the
// area; only compared and summed).
double TriangleMeasure(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c);

}  // namespace quarra::poisson
