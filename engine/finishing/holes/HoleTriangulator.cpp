/*
 * Fills a border loop with triangles by interval dynamic programming, and refines an existing
 * patch by halving its long interior edges. Run chooses between the two by the sign of its length
 * argument, and links the triangles only after the whole loop is done, since the pieces of a split
 * loop are appended without links. Splitting edges depends on those links and keeps them up to
 * date itself. The cost tables belong to one object, so each sub-loop is handled by a triangulator
 * of its own.
 */
#include "engine/finishing/holes/HoleTriangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/util/Log.h"
#include "engine/finishing/holes/PatchGeometry.h"

namespace quarra {

using patch::Vec3;

namespace {

// Slightly below the float nearest to pi, so kPi minus an angle from acos can come out just
// negative; the lower bound in TriangleWeight covers that.
constexpr float kPi = 3.141592f;

// The slot of triangle t (3 corners) holding the vertex that is not in `other`; -1
// unless exactly two corners are shared.
int SlotNotShared(const std::int32_t* t, const std::int32_t* other) {
  // For t = (4, 7, 9) and other = (9, 4, 2), slots 0 and 2 are shared and the result is 1. Two
  // triangles with the same three corners give -1, so they are not linked.
  int shared = 0, slot = -1;
  for (int k = 0; k < 3; ++k) {
    if (t[k] == other[0] || t[k] == other[1] || t[k] == other[2]) {
      ++shared;
    } else {
      slot = k;
    }
  }
  return shared == 2 ? slot : -1;
}

}  // namespace

void BuildAdjacency(HolePatch& patch) {
  const std::int32_t count = patch.TriangleCount();
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t* a = patch.Triangle(i);
    // Counts the links set while earlier triangles were being compared, so the search ends once
    // all three sides have a neighbour. Triangles (0, 1, 2) and (2, 1, 3) are joined through slot
    // 0 of the first and slot 2 of the second.
    int links = (a[3] != -1) + (a[4] != -1) + (a[5] != -1);
    for (std::int32_t k = i + 1; k < count && links < 3; ++k) {
      std::int32_t* b = patch.Triangle(k);
      const int slotA = SlotNotShared(a, b);
      if (slotA < 0) continue;
      const int slotB = SlotNotShared(b, a);
      a[3 + slotA] = k;
      b[3 + slotB] = i;
      ++links;
    }
  }
}

void HoleTriangulator::Run(float length) {
  if (!patch_) return;
  if (length > 0.0f) {
    SplitLongEdges(length);
    return;
  }
  if (patch_->TriangleCount() > 0) return;
  // The direct method weighs up to n(n-1)(n-2)/6 triangles, about 1.3 million for 199 vertices,
  // which is why longer loops are cut first.
  if (patch_->loop.size() < kDirectLimit) {
    TriangulateMinimumWeight(patch_->loop);
  } else {
    TriangulateBySplitting(patch_->loop);
  }
  BuildAdjacency(*patch_);
}

float HoleTriangulator::TriangleWeight(std::int32_t a, std::int32_t b, std::int32_t c) const {
  const std::int32_t nV = patch_->MeshVertexCount();
  // Looking through the triangles around one corner is enough, because a mesh triangle on the same
  // three vertices must touch a. The high weight discourages doubling that triangle but does not
  // forbid it when there is no other apex.
  if (vertexTriangles_ && a < nV && a < vertexTriangles_->ListCount()) {
    const std::int32_t* faces = patch_->mesh->GetFaces();
    for (std::int32_t t : (*vertexTriangles_)[a]) {
      const std::int32_t* f = faces + 3 * static_cast<std::size_t>(t);
      const auto among = [&](std::int32_t v) { return v == a || v == b || v == c; };
      if (among(f[0]) && among(f[1]) && among(f[2])) return kRepeatedTriangleWeight;
    }
  }
  const Vec3 pa = patch::Load(patch_->Position(a)), pb = patch::Load(patch_->Position(b)),
             pc = patch::Load(patch_->Position(c));
  // The order of the factors gives the normal of (c, b, a), the order in which TraceBack emits, so
  // it can be compared with the vertex normals directly.
  const Vec3 normal = patch::Cross(pb - pc, pa - pc);
  const float doubleArea = patch::Length(normal);
  if (mode_ == 0) return doubleArea / 2.0f;
  if (mode_ != 1 && mode_ != 2) return 0.0f;
  const float d = 0.33f * (patch::Length(pa - pb) + patch::Length(pb - pc) + patch::Length(pc - pa));
  const Vec3 n = normal * (1.0f / doubleArea);
  const float m = std::min({patch::Dot(n, patch::Load(patch_->Normal(a))), patch::Dot(n, patch::Load(patch_->Normal(b))),
                            patch::Dot(n, patch::Load(patch_->Normal(c)))});
  float theta = std::acos(m);
  // Rounding can push the cosine just past 1 or -1, where acos is not a number. A triangle of zero
  // area also ends up here and is given the worst angle.
  if (std::isnan(theta)) theta = m > 0.0f ? 0.0f : kPi;
  if (mode_ == 1) return d * d * theta;
  // The quotient grows steeply as the triangle turns away: 90 degrees gives 1 and 150 degrees
  // gives 5, each times d * d. The bound 0.001 keeps the divisor positive at a full reversal.
  return d * d * theta / std::max(0.001f, kPi - theta);
}

bool HoleTriangulator::TriangulateMinimumWeight(const std::vector<std::int32_t>& v) {
  const std::size_t n = v.size();
  if (n < 3) return true;
  // One entry per pair k < e, packed by rows: 5 vertices need 10 entries, and W(4, 3) is the last,
  // at 6 + 3 = 9. W(e, k) holds the lowest total weight for the vertices k to e, and O(e, k) the
  // apex that gives it.
  weights_.assign(n * (n - 1) / 2, 0.0f);
  splits_.assign(n * (n - 1) / 2, 0);
  for (std::size_t i = 0; i + 1 < n; ++i) W(i + 1, i) = 0.0f;
  for (std::size_t j = 0; j + 2 < n; ++j) W(j + 2, j) = TriangleWeight(v[j], v[j + 1], v[j + 2]);
  // Spans grow one step at a time, so both parts on either side of an apex are already solved. For
  // 4 vertices the only span is 0 to 3, and its apexes 1 and 2 stand for the two diagonals.
  for (std::size_t g = 3; g < n; ++g) {
    for (std::size_t k = 0; k + g < n; ++k) {
      const std::size_t e = k + g;
      // The first apex is always taken, so that no span is left without one however
      // large (or not a number) its weights; any smaller total replaces it, the
      // smallest apex winning ties.
      float best = std::numeric_limits<float>::infinity();
      std::int32_t apex = 0;
      for (std::size_t l = k + 1; l < e; ++l) {
        // Weights are not negative, so a sum already above the best cannot win and the costly
        // triangle weight is skipped. Apex 0 can mean "none yet" because l starts at 1 or higher.
        if (apex != 0 && W(l, k) + W(e, l) > best) continue;
        const float t = W(l, k) + W(e, l) + TriangleWeight(v[k], v[l], v[e]);
        if (apex == 0 || t < best || (std::isnan(best) && !std::isnan(t))) {
          best = t;
          apex = static_cast<std::int32_t>(l);
        }
      }
      W(e, k) = best;
      O(e, k) = apex;
    }
  }
  std::vector<std::int32_t> out;
  // Triangles are gathered in a separate list first, so a failed trace leaves the patch without
  // half a triangulation.
  const bool traced = TraceBack(0, n - 1, v, out);
  weights_.clear();
  weights_.shrink_to_fit();
  splits_.clear();
  splits_.shrink_to_fit();
  if (!traced) {
    QLOG_ERROR("quarra::HoleTriangulator::TriangulateMinimumWeight: a span of the {}-vertex loop has no apex; "
               "the hole stays open",
               n);
    return false;
  }
  for (std::size_t i = 0; i < out.size(); i += 3) patch_->AddTriangle(out[i], out[i + 1], out[i + 2]);
  return true;
}

bool HoleTriangulator::TraceBack(std::size_t k, std::size_t e, const std::vector<std::int32_t>& v,
                                 std::vector<std::int32_t>& out) {
  const auto emit = [&](std::size_t x, std::size_t y, std::size_t z) { out.insert(out.end(), {v[x], v[y], v[z]}); };
  if (e == k + 2) {
    emit(e, k + 1, k);
    return true;
  }
  // Recurses into the part before the apex and loops over the part after it. With 4 vertices and
  // apex 1 for the whole span, this emits (3, 1, 0) and then (3, 2, 1); n vertices give n - 2
  // triangles.
  for (;;) {
    const std::size_t l = static_cast<std::size_t>(O(e, k));
    if (l <= k || l >= e) return false;  // never read outside the span
    if (l != k + 1 && !TraceBack(k, l, v, out)) return false;
    emit(e, l, k);
    if (e == l + 1) return true;
    k = l;
    if (e == k + 2) {
      emit(e, k + 1, k);
      return true;
    }
  }
}

void HoleTriangulator::TriangulateSubLoop(const std::vector<std::int32_t>& loop) {
  HolePatch sub;
  sub.mesh = patch_->mesh;
  sub.loop = loop;
  HoleTriangulator triangulator(&sub, vertexTriangles_);
  // Sub-loops are weighted in mode 2 whichever mode this object has.
  triangulator.SetWeightMode(2);
  if (loop.size() < kDirectLimit) {
    triangulator.TriangulateMinimumWeight(sub.loop);
  } else {
    triangulator.TriangulateBySplitting(sub.loop);
  }
  for (std::int32_t t = 0; t < sub.TriangleCount(); ++t) {
    const std::int32_t* c = sub.Triangle(t);
    patch_->AddTriangle(c[0], c[1], c[2]);
  }
}

void HoleTriangulator::TriangulateBySplitting(const std::vector<std::int32_t>& v) {
  const std::size_t n = v.size();
  std::vector<std::int32_t> samples;
  for (int i = 0; i < 100; ++i) {
    // Takes evenly spaced vertices: for 250 vertices, steps 1 and 3 pick indices 2 and 7.
    const std::size_t j = static_cast<std::size_t>(static_cast<float>(n) * (static_cast<float>(i) / 100.0f));
    if (j < n && (samples.empty() || samples.back() != v[j])) samples.push_back(v[j]);
  }
  HolePatch coarse;
  coarse.mesh = patch_->mesh;
  coarse.loop = samples;
  HoleTriangulator sampler(&coarse, vertexTriangles_);
  sampler.SetWeightMode(2);
  sampler.TriangulateMinimumWeight(coarse.loop);
  if (coarse.TriangleCount() == 0) return;

  const auto position = [&](std::int32_t vertex) {
    return static_cast<std::int64_t>(std::find(v.begin(), v.end(), vertex) - v.begin());
  };
  const std::int64_t size = static_cast<std::int64_t>(n);
  std::int64_t best = size + 1, b = 0, c = 0;
  for (std::int32_t t = 0; t < coarse.TriangleCount(); ++t) {
    const std::int32_t* corner = coarse.Triangle(t);
    const std::int64_t f = position(corner[0]), g = position(corner[1]), l = position(corner[2]);
    const std::int64_t edges[3][2] = {{f, l}, {l, g}, {g, f}};
    std::int64_t local = size + 2, lb = 0, lc = 0;
    for (const auto& edge : edges) {
      const std::int64_t lo = std::min(edge[0], edge[1]), hi = std::max(edge[0], edge[1]);
      // Measures how unevenly a chord divides the loop, 0 being exact halves. In a loop of 300,
      // the chord from 40 to 180 scores 20 and leaves pieces of 141 and 161 vertices, both
      // containing its two ends.
      const std::int64_t q = std::llabs(size - 2 * (hi - lo));
      if (q <= local) {  // a later edge of one triangle wins a tie
        local = q;
        lb = lo;
        lc = hi;
      }
    }
    if (local < best) {
      best = local;
      b = lb;
      c = lc;
    }
  }
  std::vector<std::int32_t> first(v.begin() + b, v.begin() + c + 1);
  std::vector<std::int32_t> second(v.begin() + c, v.end());
  second.insert(second.end(), v.begin(), v.begin() + b + 1);
  // A piece as long as the loop itself means the chord is a border edge, and recursing on it would
  // not end.
  if (first.size() == n || second.size() == n) return;
  TriangulateSubLoop(first);
  TriangulateSubLoop(second);
}

void HoleTriangulator::SplitLongEdges(float x) {
  HolePatch& p = *patch_;
  const std::int32_t nV = p.MeshVertexCount();
  const std::int32_t initial = p.TriangleCount();
  // The limit is fixed beforehand, so triangles appended during this pass are not visited until
  // the next one. Only the longest edge of each triangle is tested.
  for (std::int32_t t = 0; t < initial; ++t) {
    std::int32_t* tri = p.Triangle(t);
    const float* P[3] = {p.Position(tri[0]), p.Position(tri[1]), p.Position(tri[2])};
    const float L[3] = {patch::Distance(P[1], P[2]), patch::Distance(P[2], P[0]), patch::Distance(P[0], P[1])};
    int G;
    if (L[0] > L[1]) {
      G = L[0] > L[2] ? 0 : 2;
    } else {
      G = L[1] > L[2] ? 1 : 2;
    }
    const std::int32_t u = tri[3 + G];
    // A loop edge has no patch triangle behind it and stays whole, because the mesh triangle
    // across it would not be split along with it.
    if (!(L[G] > x) || u == -1) continue;
    const int J = (G + 1) % 3, V = (G + 2) % 3;
    // Corners and outer links are copied to locals because the insertions below may move the
    // vectors that tri, ut and P point into.
    const std::int32_t vG = tri[G], vJ = tri[J], vV = tri[V];
    std::int32_t* ut = p.Triangle(u);
    int K = -1;
    for (int s = 0; s < 3; ++s) {
      if (ut[s] != vJ && ut[s] != vV) K = s;
    }
    if (K < 0) continue;
    const std::int32_t vK = ut[K];
    // u's slots by the vertex they face.
    const auto uSlot = [&](std::int32_t vertex) {
      for (int s = 0; s < 3; ++s) {
        if (ut[s] == vertex) return s;
      }
      return 0;
    };
    const std::int32_t tAcrossGJ = tri[3 + V], tAcrossVG = tri[3 + J];
    const std::int32_t uAcrossJK = ut[3 + uSlot(vV)], uAcrossKV = ut[3 + uSlot(vJ)];

    const auto crossOf = [&](const std::int32_t* c) {
      const Vec3 a = patch::Load(p.Position(c[0]));
      return patch::Cross(patch::Load(p.Position(c[1])) - a, patch::Load(p.Position(c[2])) - a);
    };
    // The cross products are summed before normalising, so the larger of the two triangles has
    // more say in the new normal.
    const Vec3 normal = patch::Unit(crossOf(tri) + crossOf(ut));
    const Vec3 mid = (patch::Load(p.Position(vJ)) + patch::Load(p.Position(vV))) * 0.5f;
    const std::int32_t m = nV + p.NewVertexCount();
    const std::int32_t T = p.TriangleCount();
    p.newVertices.insert(p.newVertices.end(), {mid[0], mid[1], mid[2], normal[0], normal[1], normal[2]});

    // The four triangles meet at m: t and u keep the half next to vJ, while T and T + 1 take the
    // half next to vV. Corner order is kept, and each link again faces its corner.
    const std::int32_t tNew[6] = {vG, vJ, m, u, T, tAcrossGJ};
    const std::int32_t uNew[6] = {vK, m, vJ, t, uAcrossJK, T + 1};
    const std::int32_t third[6] = {vG, m, vV, T + 1, tAcrossVG, t};
    const std::int32_t fourth[6] = {vK, vV, m, T, u, uAcrossKV};
    std::copy_n(tNew, 6, p.Triangle(t));
    std::copy_n(uNew, 6, p.Triangle(u));
    p.triangles.insert(p.triangles.end(), third, third + 6);
    p.triangles.insert(p.triangles.end(), fourth, fourth + 6);
    const auto relink = [&](std::int32_t neighbour, std::int32_t from, std::int32_t to) {
      if (neighbour == -1) return;
      std::int32_t* nb = p.Triangle(neighbour);
      for (int s = 3; s < 6; ++s) {
        if (nb[s] == from) nb[s] = to;
      }
    };
    // Only the outer neighbours on the vV side change owner; those next to vJ still border t and
    // u.
    relink(tAcrossVG, t, T);
    relink(uAcrossKV, u, T + 1);
  }
}

}  // namespace quarra
