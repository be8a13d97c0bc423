#pragma once
// Closed analytic surfaces sampled with outward normals (sphere, torus, a crown-like
// shape) with their distance functions, and the topology and distance report of a
// reconstructed mesh against them. Shared by the CPU and GPU reconstruction tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/refine/tests/support/SampleListStream.h"

namespace quarra::poisson::testing {

using Vec = std::array<double, 3>;

// Samples of a closed analytic surface: position and outward unit normal.
struct Surface {
  std::vector<std::array<double, 6>> samples;
  // Distance of a point from the true surface.
  std::function<double(const Vec&)> distance;
};

inline Surface Sphere(int count, double radius, unsigned seed) {
  Surface s;
  s.samples = quarra::testing::SphereSampleList(count, radius, seed);
  s.distance = [radius](const Vec& p) { return std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - radius); };
  return s;
}

// Torus about the z axis, uniform in its two angles (denser inside: still covered).
inline Surface Torus(int count, double major, double minor, unsigned seed) {
  Surface s;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 2 * M_PI);
  for (int i = 0; i < count; ++i) {
    const double a = u(rng), b = u(rng);
    const double n[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
    const double c[3] = {major * std::cos(a), major * std::sin(a), 0};
    s.samples.push_back({c[0] + minor * n[0], c[1] + minor * n[1], c[2] + minor * n[2], n[0], n[1], n[2]});
  }
  s.distance = [major, minor](const Vec& p) {
    const double q = std::sqrt(p[0] * p[0] + p[1] * p[1]) - major;
    return std::abs(std::sqrt(q * q + p[2] * p[2]) - minor);
  };
  return s;
}

// A crown-like closed surface, star-shaped about the origin: a squat ellipsoid whose
// top carries four cusps split by a fissure. Radius over the unit direction u.
inline double CrownRadius(const Vec& u) {
  double r = 1.0 / std::sqrt(u[0] * u[0] / 25 + u[1] * u[1] / 20 + u[2] * u[2] / 12);
  for (int k = 0; k < 4; ++k) {
    const double a = M_PI / 4 + k * M_PI / 2;
    const Vec c = {0.55 * std::cos(a), 0.55 * std::sin(a), 0.63};
    const double d2 = (u[0] - c[0]) * (u[0] - c[0]) + (u[1] - c[1]) * (u[1] - c[1]) + (u[2] - c[2]) * (u[2] - c[2]);
    r += 1.2 * std::exp(-d2 / 0.06);
  }
  if (u[2] > 0) r -= 0.8 * u[2] * std::exp(-u[0] * u[0] / 0.01);  // the fissure across the top
  return r;
}

inline Surface Crown(int count, unsigned seed) {
  Surface s;
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  auto point = [](Vec u) {
    const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= l;
    const double r = CrownRadius(u);
    return Vec{r * u[0], r * u[1], r * u[2]};
  };
  // F(p) = |p| - r(p / |p|) is negative inside; its gradient is the outward normal.
  auto f = [](const Vec& p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return l - CrownRadius({p[0] / l, p[1] / l, p[2] / l});
  };
  std::vector<Vec> truth;
  for (int i = 0; i < count; ++i) {
    const Vec p = point({g(rng), g(rng), g(rng)});
    Vec n;
    for (int a = 0; a < 3; ++a) {
      Vec hi = p, lo = p;
      hi[static_cast<std::size_t>(a)] += 1e-5;
      lo[static_cast<std::size_t>(a)] -= 1e-5;
      n[static_cast<std::size_t>(a)] = f(hi) - f(lo);
    }
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    s.samples.push_back({p[0], p[1], p[2], n[0] / l, n[1] / l, n[2] / l});
  }
  // Distance: to the nearest of many more points of the surface (an upper bound that is
  // within their spacing of the true one).
  for (int i = 0; i < 400000; ++i) truth.push_back(point({g(rng), g(rng), g(rng)}));
  auto grid = std::make_shared<std::map<std::array<int, 3>, std::vector<Vec>>>();
  for (const Vec& p : truth) (*grid)[{int(std::floor(p[0])), int(std::floor(p[1])), int(std::floor(p[2]))}].push_back(p);
  s.distance = [grid](const Vec& p) {
    double best = 1e9;
    const int c[3] = {int(std::floor(p[0])), int(std::floor(p[1])), int(std::floor(p[2]))};
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const auto it = grid->find({c[0] + i, c[1] + j, c[2] + k});
          if (it == grid->end()) continue;
          for (const Vec& q : it->second)
            best = std::min(best, (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        }
    return std::sqrt(best);
  };
  return s;
}

struct MeshReport {
  bool closed = true;      // every edge in exactly two triangles, once each way
  int euler = 0;           // V - E + F over the used vertices
  double volume = 0;       // signed: positive when the triangles face outwards
  double meanToTruth = 0, maxToTruth = 0;
  // From every 20th sample to the nearest vertex (an upper bound of the distance to
  // the triangles).
  double meanFromTruth = 0, maxFromTruth = 0;
};

inline MeshReport Inspect(const Mesh& mesh, const Surface& truth) {
  MeshReport r;
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  std::map<std::pair<int, int>, int> directed;
  std::set<int> used;
  for (int t = 0; t < mesh.GetFaceCount(); ++t) {
    Vec p[3];
    for (int k = 0; k < 3; ++k) {
      const int a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      ++directed[{a, b}];
      used.insert(a);
      for (int c = 0; c < 3; ++c) p[k][static_cast<std::size_t>(c)] = v[3 * a + c];
    }
    r.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6;
  }
  int edges = 0;
  for (const auto& [e, n] : directed) {
    const auto back = directed.find({e.second, e.first});
    if (n != 1 || back == directed.end() || back->second != 1) r.closed = false;
    if (e.first < e.second) ++edges;
  }
  r.euler = static_cast<int>(used.size()) - edges + mesh.GetFaceCount();
  for (int i : used) {
    const double d = truth.distance({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
    r.meanToTruth += d / static_cast<double>(used.size());
    r.maxToTruth = std::max(r.maxToTruth, d);
  }
  int probes = 0;
  for (std::size_t k = 0; k < truth.samples.size(); k += 20, ++probes) {
    const auto& p = truth.samples[k];
    double best = 1e30;
    for (int i : used) {
      const double dx = v[3 * i] - p[0], dy = v[3 * i + 1] - p[1], dz = v[3 * i + 2] - p[2];
      best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    r.meanFromTruth += std::sqrt(best);
    r.maxFromTruth = std::max(r.maxFromTruth, std::sqrt(best));
  }
  r.meanFromTruth /= std::max(probes, 1);
  return r;
}

// The samples as meshing input, in one colour.
inline MeshingPoints ToMeshingPoints(const Surface& s, std::array<std::uint8_t, 3> colour = {200, 100, 50}) {
  MeshingPoints points;
  for (const auto& sample : s.samples) {
    for (double c : sample) points.points.push_back(static_cast<float>(c));
    points.colors.insert(points.colors.end(), colour.begin(), colour.end());
    points.weights.push_back(1.0f);
  }
  return points;
}

// Samples coloured by octant: channel a is 255 where coordinate a is positive, else 0.
inline MeshingPoints ToOctantColouredPoints(const Surface& s) {
  MeshingPoints points = ToMeshingPoints(s);
  for (std::size_t i = 0; i < s.samples.size(); ++i)
    for (std::size_t a = 0; a < 3; ++a) points.colors[3 * i + a] = s.samples[i][a] > 0 ? 255 : 0;
  return points;
}

// Vertices more than 1 away from every octant border whose colour is their octant's
// (within tolerance); -1 when one of them has another colour.
inline int CountOctantColours(const Mesh& mesh, float tolerance) {
  const float* v = mesh.GetVertices();
  const float* colour = mesh.GetColors();
  if (!colour) return -1;
  int checked = 0;
  for (int i = 0; i < mesh.GetVertexCount(); ++i) {
    bool away = true;
    for (int a = 0; a < 3; ++a) away = away && std::abs(v[3 * i + a]) > 1.0f;
    if (!away) continue;
    ++checked;
    for (int a = 0; a < 3; ++a)
      if (std::abs(colour[3 * i + a] - (v[3 * i + a] > 0 ? 1.0f : 0.0f)) > tolerance) return -1;
  }
  return checked;
}

// An open sheet z = h(x, y) over [-8, 8]^2 with upward normals, colour (200, 100, 50).
inline double HeightFieldAt(double x, double y) { return 1.5 * std::sin(0.4 * x) * std::cos(0.3 * y); }

inline MeshingPoints HeightFieldPoints(int count, unsigned seed) {
  MeshingPoints points;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-8, 8);
  for (int i = 0; i < count; ++i) {
    const double x = u(rng), y = u(rng);
    const double gx = 1.5 * 0.4 * std::cos(0.4 * x) * std::cos(0.3 * y), gy = -1.5 * 0.3 * std::sin(0.4 * x) * std::sin(0.3 * y);
    const double l = std::sqrt(gx * gx + gy * gy + 1);
    const float p[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(HeightFieldAt(x, y)),
                        static_cast<float>(-gx / l), static_cast<float>(-gy / l), static_cast<float>(1 / l)};
    points.points.insert(points.points.end(), p, p + 6);
    points.colors.insert(points.colors.end(), {200, 100, 50});
    points.weights.push_back(1.0f);
  }
  return points;
}

}  // namespace quarra::poisson::testing
