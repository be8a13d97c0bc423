#pragma once
// Disk-shaped test patches (flat or bent onto a sphere) and the measures of a
// parameterisation: flipped triangles and corner-angle distortion.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/texture/lscm/MeshParameterizer.h"

namespace quarra::testing {

// Concentric rings 0..rings (ring k holds 6k vertices at radius k / rings; 1 + 3 R (R + 1)
// vertices), zipped into triangles, counter-clockwise seen from +z. capAngle > 0 bends
// the unit disk onto a sphere cap of that polar angle (radians).
inline Mesh MakeDiskPatch(int rings, double capAngle = 0.0, double scale = 1.0) {
  std::vector<float> vertices;
  std::vector<std::int32_t> faces;
  std::vector<std::int32_t> start;
  for (int k = 0; k <= rings; ++k) {
    start.push_back(static_cast<std::int32_t>(vertices.size() / 3));
    const int count = k == 0 ? 1 : 6 * k;
    const double rho = static_cast<double>(k) / rings;
    for (int j = 0; j < count; ++j) {
      const double phi = 2.0 * std::numbers::pi * j / count;
      double x = rho * std::cos(phi), y = rho * std::sin(phi), z = 0.0;
      if (capAngle > 0.0) {
        const double theta = rho * capAngle, r = 1.0 / capAngle;
        x = r * std::sin(theta) * std::cos(phi);
        y = r * std::sin(theta) * std::sin(phi);
        z = r * std::cos(theta);
      }
      vertices.insert(vertices.end(), {static_cast<float>(scale * x), static_cast<float>(scale * y),
                                       static_cast<float>(scale * z)});
    }
  }
  for (int k = 1; k <= rings; ++k) {
    const int inner = k == 1 ? 1 : 6 * (k - 1), outer = 6 * k;
    auto in = [&](int i) { return start[k - 1] + (i % inner); };
    auto out = [&](int j) { return start[k] + (j % outer); };
    // Walk both rings by angle, both starting at angle 0.
    auto angle = [&](int i, int count) { return 2.0 * std::numbers::pi * i / count; };
    int i = 0, j = 0;
    while (i < (k == 1 ? 0 : inner) || j < outer) {
      const double nextInner = angle(i + 1, inner), nextOuter = angle(j + 1, outer);
      if (k > 1 && i < inner && (j >= outer || nextInner < nextOuter)) {
        faces.insert(faces.end(), {in(i), out(j), in(i + 1)});
        ++i;
      } else {
        faces.insert(faces.end(), {in(i), out(j), out(j + 1)});
        ++j;
      }
    }
  }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(vertices.size() / 3), vertices.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

// The normal equations of a mesh's conformal map with the parameterisation's own pins.
struct ConformalSystem {
  SparseMatrix A;
  DenseVector b;
};
inline ConformalSystem MakeConformalSystem(const Mesh& mesh) {
  MeshParameterizer_LSCM p;
  p.LoadMesh(mesh);
  p.SelectPinnedVertices();
  LeastSquaresSystem system(2 * p.VertexCount());
  p.BuildSystem(system);
  return {*system.NormalMatrix(), *system.RightHandSide()};
}

// D = 1.5 / diagonal, as the linear solve scales its Jacobi preconditioner.
inline DenseVector JacobiScaling(SparseMatrix& A) {
  DenseVector D(A.RowCount());
  for (std::int32_t i = 0; i < A.RowCount(); ++i) D[i] = 1.5f / A.Row(i).Get(i);
  return D;
}

struct UvQuality {
  int flipped = 0;  // triangles whose orientation is against the majority's, or without area
  double meanAngleError = 0.0, maxAngleError = 0.0;  // radians, over all corners
};

// uv: two values per vertex.
template <typename Real>
UvQuality MeasureUv(const Mesh& mesh, const std::vector<Real>& uv) {
  UvQuality q;
  const float* p = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  const int faces = mesh.GetFaceCount();
  int positive = 0, negative = 0;
  double sum = 0.0;
  auto angle3 = [&](int a, int b, int c) {
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = p[3 * b + k] - p[3 * a + k];
      v[k] = p[3 * c + k] - p[3 * a + k];
    }
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
  };
  auto angle2 = [&](int a, int b, int c) {
    const double ux = uv[2 * b] - uv[2 * a], uy = uv[2 * b + 1] - uv[2 * a + 1];
    const double vx = uv[2 * c] - uv[2 * a], vy = uv[2 * c + 1] - uv[2 * a + 1];
    return std::atan2(std::abs(ux * vy - uy * vx), ux * vx + uy * vy);
  };
  for (int t = 0; t < faces; ++t) {
    const int a = f[3 * t], b = f[3 * t + 1], c = f[3 * t + 2];
    const double area = (uv[2 * b] - uv[2 * a]) * (uv[2 * c + 1] - uv[2 * a + 1]) -
                        (uv[2 * b + 1] - uv[2 * a + 1]) * (uv[2 * c] - uv[2 * a]);
    if (area > 0) ++positive;
    if (area < 0) ++negative;
    const int corners[3][3] = {{a, b, c}, {b, c, a}, {c, a, b}};
    for (const auto& k : corners) {
      const double e = std::abs(angle3(k[0], k[1], k[2]) - angle2(k[0], k[1], k[2]));
      sum += e;
      q.maxAngleError = std::max(q.maxAngleError, e);
    }
  }
  q.flipped = faces - std::max(positive, negative);
  q.meanAngleError = faces ? sum / (3.0 * faces) : 0.0;
  return q;
}

}  // namespace quarra::testing
