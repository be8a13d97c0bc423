/*
 * Builds a crown mesh from a height function and cuts holes into it. MakeCrown samples CrownHeight
 * on a regular grid, numbers the nodes inside an ellipse and joins complete cells into triangles.
 * PunchHoles works on a finished mesh: it filters the triangles first and then renumbers the
 * vertices that are still used, leaving its input unchanged.
 */
#include "engine/finishing/tests/support/CrownFixture.h"

#include <algorithm>
#include <cmath>

namespace quarra::testing {
namespace {

constexpr float kSpacing = 0.05f;
constexpr float kHalfX = 7.0f, kHalfY = 5.5f;

float Bump(float x, float y, float cx, float cy, float height, float width) {
  const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  return height * std::exp(-d2 / (2.0f * width * width));
}

}  // namespace

float CrownHeight(float x, float y) {
  const float u = x / kHalfX, v = y / kHalfY;
  // The dome is 2.5 high at the centre and about 1.12 where u² + v² = 1. The max keeps the root
  // real for points far outside the footprint.
  const float dome = 2.5f * std::sqrt(std::max(0.0f, 1.0f - 0.8f * (u * u + v * v)));
  float z = dome;
  z += Bump(x, y, 2.6f, 2.2f, 1.0f, 0.9f) + Bump(x, y, -3.0f, 2.4f, 0.9f, 1.0f) +
       Bump(x, y, 2.6f, -2.4f, 0.9f, 0.9f) + Bump(x, y, -3.0f, -2.4f, 1.0f, 1.0f);
  // The groove runs along y = 0, is 0.5 deep at x = 0 and fades to nothing at x = ±7.
  z -= 0.5f * std::exp(-(y * y) / (2.0f * 0.25f * 0.25f)) * (1.0f - u * u);  // the fissure
  return z;
}

Mesh MakeCrown(float scale) {
  const float step = kSpacing * scale;
  // 281 × 221 nodes whatever the scale, so crowns of different scale share their vertex numbering
  // and faces.
  const int nx = static_cast<int>(2.0f * kHalfX / kSpacing) + 1, ny = static_cast<int>(2.0f * kHalfY / kSpacing) + 1;
  // -1 marks a grid node outside the footprint, which gets no vertex.
  std::vector<std::int32_t> index(static_cast<std::size_t>(nx) * ny, -1);
  std::vector<float> xyz;
  const auto inside = [&](int i, int j) {
    const float x = -kHalfX + i * kSpacing, y = -kHalfY + j * kSpacing;
    return (x * x) / (kHalfX * kHalfX) + (y * y) / (kHalfY * kHalfY) <= 0.96f;
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (!inside(i, j)) continue;
      const float x = -kHalfX + i * kSpacing, y = -kHalfY + j * kSpacing;
      // Taken before the insert, when size / 3 is the number the new vertex will get.
      index[static_cast<std::size_t>(j) * nx + i] = static_cast<std::int32_t>(xyz.size() / 3);
      xyz.insert(xyz.end(), {x * scale, y * scale, CrownHeight(x, y) * scale});
    }
  }
  std::vector<std::int32_t> faces;
  const auto at = [&](int i, int j) { return index[static_cast<std::size_t>(j) * nx + i]; };
  for (int j = 0; j + 1 < ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const std::int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      // A cell needs its four corners, which leaves the border stepped.
      if (a < 0 || b < 0 || c < 0 || d < 0) continue;
      // Alternate the diagonal so the surface has no preferred direction.
      if ((i + j) % 2 == 0) {
        faces.insert(faces.end(), {a, b, c, a, c, d});
      } else {
        faces.insert(faces.end(), {a, b, d, b, c, d});
      }
    }
  }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  (void)step;
  return mesh;
}

// Distances are measured in x and y only and in the mesh's own units, so holes for a scaled crown
// must be scaled as well.
Mesh PunchHoles(const Mesh& crown, const std::vector<CrownHole>& holes) {
  const float* p = crown.GetVertices();
  const std::int32_t* f = crown.GetFaces();
  std::vector<std::int32_t> faces;
  for (std::int32_t t = 0; t < crown.GetFaceCount(); ++t) {
    bool removed = false;
    for (int k = 0; k < 3 && !removed; ++k) {
      const float* q = p + 3 * static_cast<std::size_t>(f[3 * t + k]);
      for (const CrownHole& h : holes) removed = removed || std::hypot(q[0] - h.x, q[1] - h.y) < h.radius;
    }
    if (!removed) faces.insert(faces.end(), f + 3 * t, f + 3 * t + 3);
  }
  std::vector<std::int32_t> remap(static_cast<std::size_t>(crown.GetVertexCount()), -1);
  std::vector<float> xyz;
  // Rewrites the indices in place; vertices are numbered in the order the remaining faces first
  // use them.
  for (std::int32_t& v : faces) {
    if (remap[static_cast<std::size_t>(v)] < 0) {
      remap[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(xyz.size() / 3);
      xyz.insert(xyz.end(), p + 3 * static_cast<std::size_t>(v), p + 3 * static_cast<std::size_t>(v) + 3);
    }
    v = remap[static_cast<std::size_t>(v)];
  }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(xyz.size() / 3), xyz.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

std::vector<CrownHole> StandardCrownHoles() {
  // The first centre is the middle of a grid cell: its four corners lie 0.035 away, inside the
  // radius 0.06, and the next nodes 0.079 away, so four vertices go.
  return {{0.225f, -3.775f, 0.06f}, {0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}, {2.6f, 2.2f, 1.5f}, {-3.6f, 0.0f, 2.5f}};
}

}  // namespace quarra::testing
