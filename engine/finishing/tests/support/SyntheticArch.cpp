/*
 * Makes a random point cloud of a parabolic tooth arch with view rays above it, and repackages it
 * as posed groups behind the view source interface. MakeArch creates the arch in world
 * coordinates, SplitIntoGroups moves its points and cameras into group coordinates, and
 * PlainArchViews applies the group poses again when points are inserted. Going through the three
 * steps therefore returns the original positions up to rounding.
 */
#include "engine/finishing/tests/support/SyntheticArch.h"

#include <algorithm>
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
  // A fixed seed, so repeated calls with equal arguments give the same arch.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  a.points.reserve(static_cast<std::size_t>(pointCount));
  for (int i = 0; i < pointCount; ++i) {
    const float x = -20.0f + 40.0f * unit(random);
    const float across = -3.0f + 6.0f * unit(random);
    const float slope = 0.08f * x, n = std::sqrt(1.0f + slope * slope);
    // Steps `across` along the curve's unit normal (-slope, 1) / n, which keeps the band equally
    // wide along the arch. At x = 20 and across = 3 the slope is 1.6 and the point about (17.46,
    // 17.59).
    const float px = x - across * slope / n, py = 0.04f * x * x + across / n;
    const float bump = 0.5f + 0.5f * std::cos(x * 1.1f);
    // Heights are spread from 0 up to a local limit, which on the centre line varies between 5 and
    // 8.
    const float h = unit(random) * (5.0f + 3.0f * bump * std::cos(across * 0.5f));
    const auto p = position(px, py, h);
    a.points.emplace_back(p[0], p[1], p[2]);
  }
  int id = 0;
  // Eleven rays, with ids 0 to 10.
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

namespace quarra::testing {

std::vector<ArchGroup> SplitIntoGroups(const Arch& arch) {
  std::vector<ArchGroup> groups;
  const std::array<float, 3>& t = arch.teeth;
  for (const auto& [id, ray] : arch.rays) {
    ArchGroup g;
    // Group ids are odd (1, 3, 5) and view ids start at 100, so neither equals the ray's position
    // in the list.
    g.id = 2 * id + 1;
    g.pose.Rotate(7.0f * static_cast<float>(id) + 3.0f, 0.3f, 1.0f, -0.2f);
    g.pose[3] = -4.0f + static_cast<float>(id), g.pose[7] = 2.5f, g.pose[11] = -1.0f * static_cast<float>(id);
    // The camera: z along the teeth (a turn about z x teeth), at the ray's position.
    Matrix4x4 camera;
    // Rounding can take t[2] slightly past 1, where acos would give NaN.
    const float angle = std::acos(std::clamp(t[2], -1.0f, 1.0f)) * 180.0f / 3.14159265f;
    // When the teeth point along z the axis has no length, so the turn is left out.
    if (std::fabs(t[0]) + std::fabs(t[1]) > 1e-6f) camera.Rotate(angle, -t[1], t[0], 0.0f);
    camera[3] = ray.position[0], camera[7] = ray.position[1], camera[11] = ray.position[2];
    Matrix4x4 inverse = g.pose;
    inverse.Invert();
    g.camera.viewId = 100 + id;
    g.camera.matrix = inverse;
    // The record is inverse(group pose) · camera, so group pose · record gives the camera in world
    // coordinates.
    g.camera.matrix.Multiply(camera);
    groups.push_back(g);
  }
  // Points go to the groups in turn, in each group's own coordinates.
  for (std::size_t i = 0; i < arch.points.size(); ++i) {
    // Needs at least one ray when the arch has points, because the modulo divides by the group
    // count.
    ArchGroup& g = groups[i % groups.size()];
    Matrix4x4 inverse = g.pose;
    inverse.Invert();
    const Point& p = arch.points[i];
    float q[3];
    inverse.TransformPoint(p.x, p.y, p.z, q);
    g.points.emplace_back(q[0], q[1], q[2]);
  }
  return groups;
}

PlainArchViews::PlainArchViews(const std::vector<ArchGroup>& list, float cellSize) {
  for (const ArchGroup& g : list) {
    registration[g.id].push_back(g.camera);
    groups[g.id] = {g.pose, static_cast<std::int32_t>(g.points.size()), cellSize};
    points[g.id] = g.points;
  }
}

void PlainArchViews::InsertPoints(PtCloud& target, unsigned skip) const {
  lastSkip = skip;
  lastCellSize = target.Parameters().pointSpacing;
  for (const auto& [id, list] : points) {
    const auto group = groups.find(id);
    if (group == groups.end()) continue;
    // Starts afresh for each group, so its first point is kept. With skip 2, seven points give
    // numbers 0, 3 and 6.
    unsigned pass = 0;
    for (const Point& p : list) {
      if (pass > 0) {
        --pass;
        continue;
      }
      float q[3];
      group->second.pose.TransformPoint(p.x, p.y, p.z, q);
      target.Insert(Point(q[0], q[1], q[2]));
      pass = skip;
    }
  }
}

}  // namespace quarra::testing
