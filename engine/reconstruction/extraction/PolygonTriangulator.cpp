/*
 * Triangulates a vertex loop by minimising the summed triangle measure. Triangulate settles three
 * and four vertices directly; for more it resets the tables, lets Area fill them recursively, then
 * has Collect turn the recorded choices into triangles. These steps share the tables, loop pointer
 * and size as members, so one object must not run two such calls at once.
 */
#include "engine/reconstruction/extraction/PolygonTriangulator.h"

#include <cmath>

namespace quarra::poisson {

double TriangleMeasure(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
  // Cross product of b - c and a - c.
  const double u[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
  const double v[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return std::sqrt(x * x + y * y + z * z);
}

void PolygonTriangulator::Triangulate(const std::vector<std::array<double, 3>>& vertices,
                                      std::vector<std::array<int, 3>>& triangles) {
  const int n = static_cast<int>(vertices.size());
  if (n == 3) {
    triangles = {{0, 1, 2}};
    return;
  }
  if (n == 4) {
    // One sum per diagonal: a cuts along 0-2, b along 1-3, and a tie keeps 0-2.
    const double a = TriangleMeasure(vertices[0], vertices[1], vertices[2]) + TriangleMeasure(vertices[2], vertices[3], vertices[0]);
    const double b = TriangleMeasure(vertices[0], vertices[1], vertices[3]) + TriangleMeasure(vertices[3], vertices[1], vertices[2]);
    if (a > b)
      triangles = {{0, 1, 3}, {3, 1, 2}};
    else
      triangles = {{0, 1, 2}, {2, 3, 0}};
    return;
  }
  vertices_ = &vertices;
  n_ = n;
  area_.assign(static_cast<std::size_t>(n > 0 ? n * n : 0), -1.0);
  choice_.assign(area_.size(), -1);
  triangles.clear();
  if (n < 3) return;
  // Edge (0, 1) lies in exactly one triangle, so finding its third vertex covers the whole loop.
  // With five vertices and m = 3 the result is {0, 1, 3}, {0, 3, 4}, {3, 1, 2}, all in loop order.
  Area(0, 1);
  const int m = choice_[1];
  triangles.push_back({0, 1, m});
  Collect(0, m, triangles);
  Collect(m, 1, triangles);
}

// Solves the sub-polygon from j forward to i, wrapping past the last vertex, with (i, j) as
// closing edge. Each candidate k splits it into (i, k) and (k, j); adjacent i and j cost 0.
double PolygonTriangulator::Area(int i, int j) {
  const int end = End(i, j);
  const std::size_t at = static_cast<std::size_t>(i * n_ + j);
  if (j + 1 >= end) {
    area_[at] = 0;
    return 0;
  }
  if (choice_[at] != -1) return area_[at];
  double best = 3.4028234663852886e38;
  int chosen = -1;
  const auto& v = *vertices_;
  for (int r = j + 1; r < end; ++r) {
    const int k = r % n_;
    double t = TriangleMeasure(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)], v[static_cast<std::size_t>(k)]);
    const double ik = area_[static_cast<std::size_t>(i * n_ + k)];
    if (ik >= 0) {
      t += ik;
      // Measures are never negative, so a partial sum above the best cannot win and the remaining
      // recursion is skipped.
      if (t > best) continue;
      const double kj = area_[static_cast<std::size_t>(k * n_ + j)];
      t += kj > 0 ? kj : Area(k, j);
    } else {
      const double kj = area_[static_cast<std::size_t>(k * n_ + j)];
      t += kj >= 0 ? kj : Area(k, j);
      if (t > best) continue;
      t += Area(i, k);
    }
    if (t < best) {
      best = t;
      chosen = k;
    }
  }
  area_[at] = best;
  choice_[at] = chosen;
  return best;
}

void PolygonTriangulator::Collect(int i, int j, std::vector<std::array<int, 3>>& triangles) const {
  if (j + 1 >= End(i, j)) return;
  const int m = choice_[static_cast<std::size_t>(i * n_ + j)];
  triangles.push_back({i, j, m});
  Collect(i, m, triangles);
  Collect(m, j, triangles);
}

}  // namespace quarra::poisson
