/*
 * Finds directed triangle edges that have no reverse, chains them into closed loops and picks the
 * loops that count as holes. CollectHoles drives the steps: ExtractLoops walks the map made by
 * BoundaryEdges, the loop of largest extent is set apart, then the region and shape filters thin
 * out the others. The shape test triangulates the patch itself on trial, so a long loop may be
 * returned with triangles already in it.
 */
#include "engine/finishing/holes/BoundaryLoopCollector.h"

#include <algorithm>
#include <cmath>

#include "engine/finishing/holes/HoleTriangulator.h"
#include "engine/finishing/holes/PatchGeometry.h"

namespace quarra {

using patch::Vec3;

// The connection lists are fetched once, at construction, and handed to each trial triangulator;
// BoundaryEdges reads the faces afresh at every call.
BoundaryLoopCollector::BoundaryLoopCollector(Mesh* mesh, bool keepOuter, bool skipShapeFilter)
    : keepOuter_(keepOuter), skipShapeFilter_(skipShapeFilter), mesh_(mesh), pool_(mesh) {
  vertexTriangles_ = pool_.GetTrConnections();
}

// Each edge u-w first looks for a stored w-u and cancels it, so only unpaired edges remain. Faces
// (0,1,2) and (2,1,3) cancel along 1-2 and leave 0-1, 1-3, 3-2 and 2-0. Faces must agree in
// orientation for this, since two edges running the same way do not cancel.
BoundaryLoopCollector::BorderMap BoundaryLoopCollector::BoundaryEdges() const {
  BorderMap border;
  if (!mesh_ || mesh_->GetVertexCount() <= 0 || !mesh_->GetFaces()) return border;
  const std::int32_t n = mesh_->GetVertexCount();
  std::vector<std::vector<std::int32_t>> ends(static_cast<std::size_t>(n));
  for (auto& list : ends) list.reserve(8);
  const std::int32_t* f = mesh_->GetFaces();
  for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = f[3 * t + k], w = f[3 * t + (k + 1) % 3];
      if (u < 0 || u >= n || w < 0 || w >= n) continue;
      auto& back = ends[static_cast<std::size_t>(w)];
      auto found = std::lower_bound(back.begin(), back.end(), u);
      if (found != back.end() && *found == u) {
        back.erase(found);  // the reverse edge was met: an interior edge
        continue;
      }
      auto& out = ends[static_cast<std::size_t>(u)];
      auto at = std::lower_bound(out.begin(), out.end(), w);
      // Inserting at the lower bound keeps the list sorted, which the binary searches need. An
      // edge met twice in the same direction is stored once.
      if (at == out.end() || *at != w) out.insert(at, w);
    }
  }
  for (std::int32_t v = 0; v < n; ++v) {
    const auto& list = ends[static_cast<std::size_t>(v)];
    if (!list.empty()) border[v] = std::deque<std::int32_t>(list.begin(), list.end());
  }
  return border;
}

// Each border edge is consumed once, and remaining counts those still unused, so the walk ends
// even on a tangled border. A walk starts at the lowest vertex that still has an outgoing edge and
// takes the lowest unused end at every step.
void BoundaryLoopCollector::ExtractLoops(std::vector<std::vector<std::int32_t>>& loops) const {
  BorderMap border = BoundaryEdges();
  std::size_t remaining = 0;
  for (const auto& [v, list] : border) remaining += list.size();
  while (remaining > 0) {
    while (!border.empty() && border.begin()->second.empty()) border.erase(border.begin());
    if (border.empty()) break;
    std::vector<std::int32_t> path{border.begin()->first, border.begin()->second.front()};
    border.begin()->second.pop_front();
    --remaining;
    bool closed = false;
    for (;;) {
      // A vertex without outgoing edges gets an empty list here, which ends the chain.
      auto& ends = border[path.back()];
      if (ends.empty()) break;  // an open chain: thrown away
      const std::int32_t y = ends.front();
      ends.pop_front();
      --remaining;
      if (y == path.front()) {
        closed = true;
        break;
      }
      auto repeat = std::find(path.begin() + 1, path.end(), y);
      if (repeat != path.end()) {
        // With path 1,2,3,4 and y = 2, the loop 2,3,4 is stored and the path shrinks to 1; the
        // push below makes it 1,2 and the walk goes on from 2.
        loops.emplace_back(repeat, path.end());  // pinched: the inner loop first
        path.erase(repeat, path.end());
      }
      path.push_back(y);
    }
    if (closed && path.size() >= 3) loops.push_back(std::move(path));
  }
}

bool BoundaryLoopCollector::CompareExtent(const HolePatch& a, const HolePatch& b) {
  const auto extent = [](const HolePatch& p) {
    if (p.loop.empty()) return 0.0f;
    Vec3 lo = patch::Load(p.Position(p.loop[0])), hi = lo;
    for (std::int32_t v : p.loop) {
      const float* q = p.Position(v);
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], q[a]);
        hi[a] = std::max(hi[a], q[a]);
      }
    }
    return patch::Length(hi - lo);
  };
  return extent(a) < extent(b);
}

void BoundaryLoopCollector::CollectHoles(std::vector<HolePatch>& holes, const std::vector<PolygonRegion3D>* regions) {
  holes.clear();
  std::vector<std::vector<std::int32_t>> loops;
  // A null mesh yields no loops, so the loop below that dereferences mesh_ does not run.
  ExtractLoops(loops);
  std::vector<HolePatch> patches;
  patches.reserve(loops.size());
  for (auto& loop : loops) {
    HolePatch p;
    p.mesh = mesh_;
    p.baseVertexCount = mesh_->GetVertexCount();
    p.loop = std::move(loop);
    patches.push_back(std::move(p));
  }
  // Ascending sort and reversal put the largest extent first, which the removal of the front patch
  // relies on. Among equal extents the loop extracted last comes first.
  std::stable_sort(patches.begin(), patches.end(), &CompareExtent);
  std::reverse(patches.begin(), patches.end());
  if (!patches.empty()) {
    if (keepOuter_) holes.push_back(patches.front());
    // The largest loop leaves the list before the filters, so neither can touch it. A mesh with a
    // single border loop therefore has no holes unless keepOuter_ is set.
    patches.erase(patches.begin());
  }
  if (regions && !regions->empty()) {
    // One loop vertex inside a region is enough to drop the hole. Doing this before the shape
    // filter saves the trial triangulation of the dropped ones.
    std::erase_if(patches, [&](const HolePatch& p) {
      return std::any_of(p.loop.begin(), p.loop.end(),
                         [&](std::int32_t v) { return InPolygonRegions(*regions, p.Position(v)); });
    });
  }
  if (!skipShapeFilter_) ShapeFilter(patches);
  for (HolePatch& p : patches) holes.push_back(std::move(p));
}

namespace {

float Clamp01(float v) {
  // The negated comparison also turns a NaN into 0, so an undefined score fails the shape test.
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

}  // namespace

void BoundaryLoopCollector::ShapeFilter(std::vector<HolePatch>& patches) {
  std::vector<HolePatch> kept;
  for (HolePatch& p : patches) {
    const std::size_t n = p.loop.size();
    bool pass;
    if (n <= 2) {
      pass = false;
    } else if (n < 20) {
      // Loops of 3 to 19 vertices pass untested; only longer ones pay for a trial triangulation.
      pass = true;
    } else {
      float spread = -1.0f;
      if (mesh_->GetNormals() || mesh_->EnsureNormals()) {
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (std::int32_t v : p.loop) sum = sum + patch::Load(p.Normal(v));
        if (patch::Length(sum) != 0.0f) {
          const Vec3 axis = patch::Unit(sum);
          double squares = 0.0;
          for (std::int32_t v : p.loop) {
            // Clamped: unit normals along the axis give a dot product a rounding step
            // above 1, whose arc cosine is not a number.
            const float c = std::clamp(patch::Dot(axis, patch::Load(p.Normal(v))), -1.0f, 1.0f);
            const double angle = std::acos(c);
            squares += angle * angle;
          }
          spread = static_cast<float>(std::sqrt(squares / static_cast<double>(n)) * 108.0 / 3.141592);
        }
      }
      // The factor is capped at 1 for a spread up to 40 and reaches 0 at 90. Without usable
      // normals spread is still -1, which gives the full 1.
      const float b = (90.0f - spread) / 50.0f;
      const float o = OrientationScore(p);
      // Up to 300 vertices g is 1, and it halves for every 4700 more. At 5000 it is 0.5, so a loop
      // passes only with both other factors at 1; beyond that none can pass.
      const float g = std::pow(0.5f, static_cast<float>(std::max<std::int64_t>(static_cast<std::int64_t>(n) - 300, 0)) / 4700.0f);
      pass = Clamp01(b) * 2.0f * g * Clamp01(o) >= 1.0f;
    }
    if (pass != keepOuter_) kept.push_back(std::move(p));
  }
  patches.swap(kept);
}

float BoundaryLoopCollector::OrientationScore(HolePatch& p) {
  if (p.loop.size() < 3) return 0.0f;
  HoleTriangulator triangulator(&p, vertexTriangles_);
  triangulator.SetWeightMode(2);
  triangulator.Run(-1.0f);
  double weighted = 0.0, total = 0.0;
  for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
    const std::int32_t* c = p.Triangle(t);
    const Vec3 a = patch::Load(p.Position(c[0]));
    const Vec3 cross = patch::Cross(patch::Load(p.Position(c[1])) - a, patch::Load(p.Position(c[2])) - a);
    const Vec3 nf = patch::Unit(cross);
    const Vec3 nv = patch::Unit(patch::Load(p.Normal(c[0])) + patch::Load(p.Normal(c[1])) + patch::Load(p.Normal(c[2])));
    const float tdot = patch::Dot(nf, nv);
    // Triangles weigh by area, and those facing against the vertex normals weigh more: the divisor
    // is 2 at tdot 1 but 0.5 at tdot -1. Two equal triangles, one of each kind, give a mean of
    // -0.6 and a score of 0.2.
    const float u = patch::Length(cross) / std::max(1.0f + tdot, 0.5f);
    weighted += static_cast<double>(tdot) * u;
    total += u;
  }
  // Without any area the mean is 0 and the score 0.5, which just passes the shape test when the
  // other factors are 1.
  const double mean = total != 0.0 ? weighted / total : 0.0;
  return static_cast<float>((mean + 1.0) / 2.0);
}

}  // namespace quarra
