#include "engine/finishing/tests/support/SyntheticArch.h"

#include <cmath>
#include <random>

namespace quarra::testing {

Arch MakeArch(bool lower, float tiltDegrees, float headingDegrees, int pointCount) {
  Matrix4x4 r;
  r.Rotate(headingDegrees, 0.0f, 0.0f, 1.0f);
  r.Rotate(tiltDegrees, 1.0f, 0.0f, 0.0f);
  r[3] = 12.0f, r[7] = -5.0f, r[11] = 30.0f;
  auto position = [&](float x, float y, float z) {
    std::array<float, 3> p;
    r.TransformPoint(x, y, z, p.data());
    return p;
  };
  Arch a;
  r.TransformDirection(0.0f, 0.0f, 1.0f, a.teeth.data());
  a.incisor = position(0.0f, 0.0f, 0.0f);
  a.molarLeft = position(-20.0f, 16.0f, 0.0f);
  a.molarRight = position(20.0f, 16.0f, 0.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  a.points.reserve(static_cast<std::size_t>(pointCount));
  for (int i = 0; i < pointCount; ++i) {
    const float x = -20.0f + 40.0f * unit(random);
    const float across = -3.0f + 6.0f * unit(random);
    const float slope = 0.08f * x, n = std::sqrt(1.0f + slope * slope);
    const float px = x - across * slope / n, py = 0.04f * x * x + across / n;
    const float bump = 0.5f + 0.5f * std::cos(x * 1.1f);
    const float h = unit(random) * (5.0f + 3.0f * bump * std::cos(across * 0.5f));
    const auto p = position(px, py, h);
    a.points.emplace_back(p[0], p[1], p[2]);
  }
  int id = 0;
  for (float x = -20.0f; x <= 20.0f; x += 4.0f) {
    const auto p = position(x, 0.04f * x * x, 10.0f);
    ViewRay ray;
    ray.position = p;
    for (int k = 0; k < 3; ++k) ray.direction[k] = lower ? -a.teeth[k] : a.teeth[k];
    a.rays[id++] = ray;
  }
  return a;
}

}  // namespace quarra::testing
