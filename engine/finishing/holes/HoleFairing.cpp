/*
 * Improves the triangles that fill a hole, first by their connections and then by their positions.
 * HoleFairing swaps the shared edge of two neighbouring patch triangles when that raises their
 * quality, using counts of directed edges to avoid creating an edge twice. HoleSmoother moves the
 * vertices added by the patch and leaves those of the mesh in place. Both work in place on patch
 * triangles of six numbers: three corners, then the neighbour opposite each corner, or -1.
 */
#include "engine/finishing/holes/HoleFairing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/finishing/holes/PatchGeometry.h"

namespace quarra {

using patch::Vec3;

namespace {
constexpr float kPi = 3.141592f;
}

// Counts the mesh's own directed edges between loop vertices, chords included, so that a flip does
// not repeat an edge the mesh already has. Run copies the result at each start, which keeps these
// counts free of patch edges.
void HoleFairing::BuildLoopEdgeCounts() {
  loopCountsBuilt_ = true;
  const Mesh* mesh = patch_->mesh;
  const std::int32_t n = patch_->MeshVertexCount();
  if (!mesh || n <= 0 || !mesh->GetFaces()) return;
  std::vector<std::uint8_t> onLoop(static_cast<std::size_t>(n), 0);
  for (std::int32_t v : patch_->loop) {
    if (v >= 0 && v < n) onLoop[static_cast<std::size_t>(v)] = 1;
  }
  const std::int32_t* f = mesh->GetFaces();
  for (std::int32_t t = 0; t < mesh->GetFaceCount(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      if (a >= 0 && a < n && b >= 0 && b < n && onLoop[static_cast<std::size_t>(a)] && onLoop[static_cast<std::size_t>(b)])
        ++loopEdgeCounts_[{a, b}];
    }
  }
}

// Adds the mean agreement of the face normal with the corner normals to twice the inradius over
// the circumradius. The second term is 1 for an equilateral triangle and 0.8 for sides 3, 4, 5
// (inradius 1, circumradius 2.5).
float HoleFairing::TriangleQuality(std::int32_t a, std::int32_t b, std::int32_t c) const {
  const Vec3 pa = patch::Load(patch_->Position(a)), pb = patch::Load(patch_->Position(b)),
             pc = patch::Load(patch_->Position(c));
  const Vec3 n = patch::Unit(patch::Cross(pb - pa, pc - pa));
  const float agreement = (patch::Dot(n, patch::Load(patch_->Normal(a))) + patch::Dot(n, patch::Load(patch_->Normal(b))) +
                           patch::Dot(n, patch::Load(patch_->Normal(c)))) /
                          3.0f;
  const float la = patch::Length(pb - pc), lb = patch::Length(pc - pa), lc = patch::Length(pa - pb);
  const float s = (la + lb + lc) / 2.0f;
  const float area = std::sqrt(s * (s - la) * (s - lb) * (s - lc));
  const float inradius = area / s;
  const float circumradius = la * lb * lc / (4.0f * area);
  const float quality = agreement + 2.0f * inradius / circumradius;
  // Rounding can make the product under the root negative for a sliver. The NaN would make every
  // comparison false and block the flip, so it becomes a very low score instead.
  return std::isnan(quality) ? -10000.0f : quality;
}

// Judges replacing edge e-l, shared by (g,e,l) and (h,l,e), with g-h, which gives (g,e,h) and
// (h,l,g).
bool HoleFairing::FlipImproves(std::int32_t g, std::int32_t e, std::int32_t h, std::int32_t l) const {
  const auto count = [&](std::int32_t a, std::int32_t b) {
    auto found = edgeCounts_.find({a, b});
    return found == edgeCounts_.end() ? 0 : found->second;
  };
  // An edge used twice in one direction is flipped whatever the quality, and even if g-h exists
  // already.
  if (count(e, l) > 1 || count(l, e) > 1) return true;
  // The presence of an entry decides, not its count, so edges of the mesh and of the patch both
  // block the flip.
  if (edgeCounts_.count({g, h}) || edgeCounts_.count({h, g})) return false;
  // The strict comparison leaves ties alone, so equal pairs are not flipped for nothing.
  return TriangleQuality(g, e, h) + TriangleQuality(h, l, g) > TriangleQuality(h, l, e) + TriangleQuality(g, e, l);
}

void HoleFairing::Run() {
  if (!patch_) return;
  if (!loopCountsBuilt_) BuildLoopEdgeCounts();
  edgeCounts_ = loopEdgeCounts_;
  HolePatch& p = *patch_;
  for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
    const std::int32_t* c = p.Triangle(t);
    for (int k = 0; k < 3; ++k) ++edgeCounts_[{c[k], c[(k + 1) % 3]}];
  }
  const auto lower = [&](std::int32_t a, std::int32_t b) {
    auto found = edgeCounts_.find({a, b});
    if (found == edgeCounts_.end()) {
      std::fputs("HoleFairing::Run: [BUG] This edge doesn't exist.\n", stdout);
    } else if (found->second == 0) {
      edgeCounts_.erase(found);
    } else {
      --found->second;  // an edge lowered to 0 stays and blocks a flip back
    }
  };
  // Outer neighbours still name the triangle that used to own their edge; without this update a
  // later flip would follow a stale link.
  const auto relink = [&](std::int32_t neighbour, std::int32_t from, std::int32_t to) {
    if (neighbour == -1) return;
    std::int32_t* nb = p.Triangle(neighbour);
    for (int s = 3; s < 6; ++s) {
      if (nb[s] == from) nb[s] = to;
    }
  };
  // Two passes bound the work: a flip can make an edge visited earlier worth flipping, and the
  // second pass picks that up.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t a = 0; a < p.TriangleCount(); ++a) {
      for (int j = 0; j < 3; ++j) {
        std::int32_t* ta = p.Triangle(a);
        const std::int32_t d = ta[3 + j];
        if (d == -1) continue;
        const std::int32_t g = ta[j], e = ta[(j + 1) % 3], l = ta[(j + 2) % 3];
        std::int32_t* td = p.Triangle(d);
        int ei = -1;
        for (int s = 0; s < 3; ++s) {
          if (td[s] == e) ei = s;
        }
        if (ei < 0) continue;  // not a neighbour across (e, l)
        // Neighbours run along the shared edge in opposite directions, so the corner after e in d
        // is the far one. For a = (0,1,2) and d = (3,2,1) with j = 0, e is 1 and h is 3; the flip
        // yields (0,1,3) and (3,2,0).
        const int hi = (ei + 1) % 3;
        const std::int32_t h = td[hi];
        if (!FlipImproves(g, e, h, l)) continue;
        lower(e, l);
        lower(l, e);
        ++edgeCounts_[{g, h}];
        ++edgeCounts_[{h, g}];
        // a = (g, e, l): opposite e lies (l, g), opposite l lies (g, e).
        const std::int32_t aAcrossLG = ta[3 + (j + 1) % 3], aAcrossGE = ta[3 + (j + 2) % 3];
        // d = (h, l, e): opposite l lies (e, h), opposite e lies (h, l).
        const std::int32_t dAcrossEH = td[3 + (hi + 1) % 3], dAcrossHL = td[3 + (hi + 2) % 3];
        // The four outer neighbours are read before this point because the copies below overwrite
        // both triangles. Each new record again lists the neighbour opposite each corner.
        const std::int32_t newA[6] = {g, e, h, dAcrossEH, d, aAcrossGE};
        const std::int32_t newD[6] = {h, l, g, aAcrossLG, a, dAcrossHL};
        std::copy_n(newA, 6, ta);
        std::copy_n(newD, 6, td);
        // Only the edges l-g and e-h change owner; g-e stays with a and h-l with d, so their
        // neighbours need no update.
        relink(aAcrossLG, a, d);
        relink(dAcrossEH, d, a);
      }
    }
  }
  edgeCounts_.clear();
}

// Each iteration gathers all displacements from unchanged positions and applies them together at
// the end, so no triangle sees a half-moved neighbour.
void HoleSmoother::Run() {
  if (!patch_) return;
  HolePatch& p = *patch_;
  const std::int32_t fresh = p.NewVertexCount();
  if (fresh == 0) return;
  const std::int32_t nV = p.MeshVertexCount();
  std::vector<Vec3> displacement(static_cast<std::size_t>(fresh));
  std::vector<float> weight(static_cast<std::size_t>(fresh));
  const auto isNew = [&](std::int32_t v) { return v >= nV; };
  const auto unitNormalOf = [&](const std::int32_t* c) {
    const Vec3 a = patch::Load(p.Position(c[0]));
    return patch::Unit(patch::Cross(patch::Load(p.Position(c[1])) - a, patch::Load(p.Position(c[2])) - a));
  };
  for (std::int32_t iteration = 0; iteration < iterations_; ++iteration) {
    std::fill(displacement.begin(), displacement.end(), Vec3{0.0f, 0.0f, 0.0f});
    std::fill(weight.begin(), weight.end(), 0.0f);
    for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
      const std::int32_t* c = p.Triangle(t);
      const Vec3 P[3] = {patch::Load(p.Position(c[0])), patch::Load(p.Position(c[1])), patch::Load(p.Position(c[2]))};
      for (int k = 0; k < 3; ++k) {
        const int b = (k + 1) % 3;
        // Each triangle pulls a new corner along its two edges and adds 0.5 twice, so the weight
        // equals the number of triangles at the vertex. Inside the patch each neighbour counts
        // twice: with step_ at 0.25 this part moves the vertex halfway to the neighbours' average.
        const Vec3 delta = (P[b] - P[k]) * step_;
        if (isNew(c[k])) {
          displacement[static_cast<std::size_t>(c[k] - nV)] = displacement[static_cast<std::size_t>(c[k] - nV)] + delta;
          weight[static_cast<std::size_t>(c[k] - nV)] += 0.5f;
        }
        if (isNew(c[b])) {
          displacement[static_cast<std::size_t>(c[b] - nV)] = displacement[static_cast<std::size_t>(c[b] - nV)] - delta;
          weight[static_cast<std::size_t>(c[b] - nV)] += 0.5f;
        }
      }
      const Vec3 n1 = unitNormalOf(c);
      for (int k = 0; k < 3; ++k) {
        const int L = (k + 1) % 3, M = (k + 2) % 3;
        const Vec3 axisVector = P[L] - P[M];
        const float axisLength = patch::Length(axisVector);
        if (!(axisLength > 0.0f) || !isNew(c[k])) continue;
        const std::int32_t across = c[3 + k];
        // At the patch rim there is no neighbour to align with, so the normals at the two edge
        // ends stand in for its face normal.
        const Vec3 n2 = across != -1 ? unitNormalOf(p.Triangle(across))
                                     : patch::Unit(patch::Load(p.Normal(c[L])) + patch::Load(p.Normal(c[M])));
        const float cosine = patch::Dot(n1, n2);
        float theta = std::acos(cosine);
        // Rounding can push the cosine just past 1 or -1, where the arc cosine is NaN; the angle
        // is then 0 or a half turn by its sign.
        if (std::isnan(theta)) theta = cosine > 0.0f ? 0.0f : kPi;
        // The sign makes a rotation about axisVector carry n1 onto n2 rather than away from it.
        if (patch::Dot(patch::Cross(n1, n2), axisVector) < 0.0f) theta = -theta;
        const Vec3 toLine = P[k] - P[M];
        // Foot of the perpendicular from the corner to the opposite edge line. With M = (0,0,0), L
        // = (2,0,0) and the corner at (1,1,0) it is (1,0,0); a quarter turn then puts the target
        // at (1,0,1).
        const Vec3 foot = P[M] + axisVector * (patch::Dot(toLine, axisVector) / (axisLength * axisLength));
        Vec3 target = P[k];
        if (axisLength > 1e-6f) {
          const Vec3 axis = axisVector * (1.0f / axisLength);
          const Vec3 r = P[k] - foot;
          const float cs = std::cos(theta), sn = std::sin(theta);
          const Vec3 rotated = r * cs + patch::Cross(axis, r) * sn + axis * (patch::Dot(axis, r) * (1.0f - cs));
          target = foot + rotated;
        }
        // No weight is added here, yet the sum is divided by the same triangle count below, so the
        // flattening pull is averaged over the triangles too.
        displacement[static_cast<std::size_t>(c[k] - nV)] =
            displacement[static_cast<std::size_t>(c[k] - nV)] + (target - P[k]) * flatteningStep_;
      }
    }
    for (std::int32_t i = 0; i < fresh; ++i) {
      const float w = weight[static_cast<std::size_t>(i)];
      // A new vertex in no triangle has weight 0 and stays put, which also avoids a division by
      // zero.
      if (w == 0.0f) continue;
      const Vec3 move = displacement[static_cast<std::size_t>(i)] * (1.0f / w);
      // A degenerate triangle can spoil the sum; skipping the move keeps NaN out of the position,
      // from where it would spread to neighbours in the next iteration.
      if (std::isnan(move[0]) || std::isnan(move[1]) || std::isnan(move[2])) continue;
      // Each new vertex takes six floats and the first three are its position; the other three are
      // left unchanged.
      float* position = &p.newVertices[6 * static_cast<std::size_t>(i)];
      for (int a = 0; a < 3; ++a) position[a] += move[a];
    }
  }
}

}  // namespace quarra
