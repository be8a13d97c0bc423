#pragma once
// Meshes with handles for the topology tests: tori, tubes bridging two border loops
// (a connected sum when the loops are holes of two surfaces, a handle when both are
// holes of one), and a gently curved open dome carrying an arched handle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/tests/mesh_builders.h"

namespace quarra::testing {

struct HandleBuilder : MeshBuilder {
  // A closed torus about the z axis: `around` quads along the ring, `tube` around it.
  // Returns the first vertex; vertex (i, j) is first + j * around + i.
  std::int32_t Torus(int around, int tube, float ring, float radius, float cx = 0, float cy = 0, float cz = 0) {
    const std::int32_t first = VertexCount();
    for (int j = 0; j < tube; ++j)
      for (int i = 0; i < around; ++i) {
        const float u = 2 * 3.14159265f * i / around, v = 2 * 3.14159265f * j / tube;
        Add(cx + (ring + radius * std::cos(v)) * std::cos(u), cy + (ring + radius * std::cos(v)) * std::sin(u),
            cz + radius * std::sin(v));
      }
    const auto at = [&](int i, int j) { return first + (j % tube) * around + (i % around); };
    for (int j = 0; j < tube; ++j)
      for (int i = 0; i < around; ++i) {
        Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    return first;
  }

  // Removes the triangles using all corners of one quad's four vertices and returns
  // the quad's loop (a, b, c, d).
  std::vector<std::int32_t> PunchQuad(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::set<std::int32_t> quad = {a, b, c, d};
    std::vector<std::int32_t> kept;
    for (std::size_t t = 0; t < faces.size(); t += 3) {
      const bool inside = quad.count(faces[t]) && quad.count(faces[t + 1]) && quad.count(faces[t + 2]);
      if (!inside) kept.insert(kept.end(), faces.begin() + t, faces.begin() + t + 3);
    }
    faces = std::move(kept);
    return {a, b, c, d};
  }

  // Whether some directed edge is used twice (an inconsistent orientation).
  bool HasRepeatedDirectedEdge() const {
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    for (std::size_t t = 0; t < faces.size(); t += 3)
      for (int k = 0; k < 3; ++k)
        if (!seen.insert({faces[t + k], faces[t + (k + 1) % 3]}).second) return true;
    return false;
  }

  // A tube from loop a to loop b (b[k] the partner of a[k]) through the given rings of
  // new positions (each ring in the order of a), oriented to agree with the mesh.
  void Bridge(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
              const std::vector<std::vector<float>>& rings) {
    std::vector<std::vector<std::int32_t>> ids = {a};
    for (const auto& ring : rings) {
      std::vector<std::int32_t> r;
      for (std::size_t k = 0; k + 2 < ring.size(); k += 3) r.push_back(Add(ring[k], ring[k + 1], ring[k + 2]));
      ids.push_back(r);
    }
    ids.push_back(b);
    const std::size_t start = faces.size();
    const std::size_t n = a.size();
    for (std::size_t r = 0; r + 1 < ids.size(); ++r)
      for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t p = ids[r][k], q = ids[r][(k + 1) % n], s = ids[r + 1][(k + 1) % n], t = ids[r + 1][k];
        Triangle(p, q, s);
        Triangle(p, s, t);
      }
    if (HasRepeatedDirectedEdge())
      for (std::size_t t = start; t < faces.size(); t += 3) std::swap(faces[t + 1], faces[t + 2]);
  }

  // Rings linearly between the two loops' positions.
  std::vector<std::vector<float>> StraightRings(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                                                int count) const {
    std::vector<std::vector<float>> rings;
    for (int r = 1; r <= count; ++r) {
      const float t = static_cast<float>(r) / (count + 1);
      std::vector<float> ring;
      for (std::size_t k = 0; k < a.size(); ++k)
        for (int c = 0; c < 3; ++c) ring.push_back((1 - t) * xyz[3 * a[k] + c] + t * xyz[3 * b[k] + c]);
      rings.push_back(ring);
    }
    return rings;
  }
};

// Two tori side by side joined by a short square tube: a closed surface of genus 2.
// With `hole`, one more quad is punched out of the first torus.
inline Mesh DoubleTorus(bool hole) {
  HandleBuilder m;
  const int around = 24, tube = 12;
  const std::int32_t t0 = m.Torus(around, tube, 3.0f, 1.0f);
  const std::int32_t t1 = m.Torus(around, tube, 3.0f, 1.0f, 9.0f);
  const auto at = [&](std::int32_t first, int i, int j) { return first + (j % tube) * around + (i % around); };
  // First torus: quad at u = 0 (facing +x); second at u = π (facing -x). Vertex rows
  // j = 11, 0 straddle the equator; partners mirror in x, so the i order flips.
  const auto a = m.PunchQuad(at(t0, 0, 11), at(t0, 1, 11), at(t0, 1, 0), at(t0, 0, 0));
  const auto b = m.PunchQuad(at(t1, 12, 11), at(t1, 11, 11), at(t1, 11, 0), at(t1, 12, 0));
  m.Bridge(a, b, m.StraightRings(a, b, 3));
  if (hole) m.PunchQuad(at(t0, 6, 3), at(t0, 7, 3), at(t0, 7, 4), at(t0, 6, 4));
  return m.Build();
}

// The dome's height over (x, y).
inline float DomeHeight(float x, float y) { return 2.0f - (x * x + y * y) / 60.0f; }

struct DomeHandle {
  float reach;     // half the distance between the feet
  float height;    // of the arch above the feet
  float y = 3.0f;  // of the arch's plane
};

// An open dome over a (2 half + 1)² grid of spacing 0.1 centred at the origin (141 per
// side: 19,881 vertices) with one outer border and, per handle, a tube of square
// section 0.2 arching from one 2 × 2-cell hole to another along x at y = 3 (or
// y = 3 - 2 k for the k-th handle).
inline Mesh DomeWithHandles(const std::vector<DomeHandle>& handles, int half = 70) {
  HandleBuilder m;
  const int side = 2 * half + 1;
  const float step = 0.1f;
  m.Grid(side, side, step, -half * step, -half * step);
  for (int v = 0; v < m.VertexCount(); ++v) m.xyz[3 * v + 2] = DomeHeight(m.xyz[3 * v], m.xyz[3 * v + 1]);
  const auto at = [&](int i, int j) { return j * side + i; };
  for (std::size_t h = 0; h < handles.size(); ++h) {
    const float reach = handles[h].reach, height = handles[h].height;
    const int cj = half + static_cast<int>(std::lround(handles[h].y / step));
    const int cells = static_cast<int>(std::lround(reach / step));
    const int ia = half - cells, ib = half + cells;
    // The 8 loop vertices of a 2 × 2-cell hole, offsets (di, dj) in turn around it.
    const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    std::set<std::int32_t> removedA, removedB;
    std::vector<std::int32_t> a, b;
    for (const auto& o : offsets) {
      a.push_back(at(ia + o[0], cj + o[1]));
      b.push_back(at(ib - o[0], cj + o[1]));  // mirrored in x: the arch's frame turns over
    }
    // Remove the eight triangles of each hole (all corners within its 3 × 3 block).
    const auto inBlock = [&](std::int32_t v, int ci) {
      return std::abs(v % side - ci) <= 1 && std::abs(v / side - cj) <= 1;
    };
    std::vector<std::int32_t> kept;
    for (std::size_t t = 0; t < m.faces.size(); t += 3) {
      bool drop = false;
      for (int ci : {ia, ib})
        drop = drop || (inBlock(m.faces[t], ci) && inBlock(m.faces[t + 1], ci) && inBlock(m.faces[t + 2], ci));
      if (!drop) kept.insert(kept.end(), m.faces.begin() + t, m.faces.begin() + t + 3);
    }
    m.faces = std::move(kept);
    const float y = (cj - half) * step, z0 = DomeHeight(0.0f, y);
    std::vector<std::vector<float>> rings;
    const int count = 11;
    for (int r = 1; r <= count; ++r) {
      const float theta = 3.14159265f * r / (count + 1);
      const float cx = -reach * std::cos(theta), cz = z0 + height * std::sin(theta);
      float ux = height * std::cos(theta), uz = -reach * std::sin(theta);
      const float len = std::sqrt(ux * ux + uz * uz);
      ux /= len, uz /= len;
      std::vector<float> ring;
      for (const auto& o : offsets)
        ring.insert(ring.end(), {cx + step * o[0] * ux, y + step * o[1], cz + step * o[0] * uz});
      rings.push_back(ring);
    }
    m.Bridge(a, b, rings);
  }
  // The hole centres are left without triangles: drop them.
  Mesh mesh = m.Build();
  MeshPostProcessingPool(&mesh).RemoveUnreferencedVertices();
  return mesh;
}

}  // namespace quarra::testing
