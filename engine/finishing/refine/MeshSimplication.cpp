/*
 * Simplifies a mesh by repeatedly contracting its cheapest edges until a pass contracts none.
 * MeshSimplication builds a TriangleTable and one quadric per vertex, then alternates
 * ComputeEdges, which prices edges in parallel, with Collapse, which applies them serially. The
 * price is the quadric error at the merged position, raised when surrounding triangles lose shape.
 * Table and quadrics carry over from pass to pass and must change together, while candidates and
 * touched flags are renewed for each pass. The mesh receives the outcome at the end through
 * WriteBackToMesh.
 */
#include "engine/finishing/refine/MeshSimplication.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

// Twice the inscribed radius over the circumscribed one: 1 for an equilateral triangle, towards 0
// for a sliver. Sides 3, 4, 5 give s = 6, area 6, radii 1 and 2.5, hence 0.8. Three coincident
// points give NaN, as does rounding that makes the product under the root negative.
float RadiusRatio(const float* p0, const float* p1, const float* p2) {
  const auto length = [](const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  const float l1 = length(p0, p1), l2 = length(p1, p2), l3 = length(p2, p0);
  const float s = (l1 + l2 + l3) / 2.0f;
  const float area = std::sqrt(s * (s - l1) * (s - l2) * (s - l3));
  return (area / s) / (l1 * l2 * l3 / (4.0f * area)) * 2.0f;
}

// How much moving `vertex` to `position` worsens its triangles that do not hold `other`.
float QualityFactor(const TriangleTable& table, std::int32_t vertex, std::int32_t other, const float position[3]) {
  float factor = 1.0f;
  for (std::int32_t t : table.Incident(vertex)) {
    const TriangleTable::Record& tri = table.Triangles()[static_cast<std::size_t>(t)];
    // Triangles holding both ends vanish in the contraction, so their shape does not matter.
    if (tri[0] == other || tri[1] == other || tri[2] == other) continue;
    const float* p[3];
    const float* moved[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = table.Position(tri[k]);
      moved[k] = tri[k] == vertex ? position : p[k];
    }
    const float before = RadiusRatio(p[0], p[1], p[2]);
    const float after = RadiusRatio(moved[0], moved[1], moved[2]);
    // Only losses count, and they multiply: a triangle going from 0.8 to 0.4 doubles the factor,
    // while an improved one leaves it alone. A NaN ratio fails the comparison and changes nothing.
    if (before > after) factor *= before / after;
  }
  return factor;
}

}  // namespace

// Fills in the position and cost of c from its two vertex numbers, which must be set beforehand.
// It only reads the table and quadrics, so ComputeEdges can call it from several threads at once.
void ComputeCollapseCost(const TriangleTable& table, const std::vector<Quadric>& quadrics, CollapseCandidate& c) {
  Quadric q = quadrics[static_cast<std::size_t>(c.a)] + quadrics[static_cast<std::size_t>(c.b)];
  q.Normalize();
  const float* pa = table.Position(c.a);
  const float* pb = table.Position(c.b);
  const float mid[3] = {(pa[0] + pb[0]) * 0.5f, (pa[1] + pb[1]) * 0.5f, (pa[2] + pb[2]) * 0.5f};
  float edge2 = 0.0f;
  for (int k = 0; k < 3; ++k) edge2 += (pa[k] - pb[k]) * (pa[k] - pb[k]);
  float optimal[3];
  bool useOptimal = q.OptimalPoint(optimal);
  if (useOptimal) {
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) d2 += (optimal[k] - mid[k]) * (optimal[k] - mid[k]);
    // Accepts the optimal point only within half an edge length of the midpoint; nearly flat
    // surroundings can put it far away. For an edge of length 2, edge2 is 4 and the squared
    // distance may be at most 1.
    useOptimal = !(d2 > 0.25f * edge2);
  }
  for (int k = 0; k < 3; ++k) c.position[k] = useOptimal ? optimal[k] : mid[k];
  float cost = static_cast<float>(q.Evaluate(c.position));
  float factor = QualityFactor(table, c.a, c.b, c.position) * QualityFactor(table, c.b, c.a, c.position);
  // A large finite factor stands in for NaN, so the edge is priced high instead of getting a cost
  // that cannot be compared.
  if (std::isnan(factor)) factor = 100000.0f;
  c.cost = cost * factor;
}

namespace RefineMent {

Processor::Processor() : threadCount(static_cast<std::uint32_t>(std::max(1, omp_get_num_procs()))) {}

namespace {

// Below this a team costs more than it saves; blocks of this many triangles are the
// pool's tasks.
constexpr std::int64_t kParallelTriangles = 20000;
constexpr std::int64_t kBlockTriangles = 4096;

// Exactly 20000 triangles still run on one thread; 20001 use them all.
int TeamFor(std::int64_t triangles, int threads) { return triangles > kParallelTriangles ? threads : 1; }

Quadric PlaneQuadric(const TriangleTable& table, const TriangleTable::Record& tri) {
  const float* p0 = table.Position(tri[0]);
  const float* p1 = table.Position(tri[1]);
  const float* p2 = table.Position(tri[2]);
  // Widened to double before subtracting, so that the small differences between nearby vertices
  // keep their digits through the cross product.
  const double u[3] = {double(p0[0]) - p1[0], double(p0[1]) - p1[1], double(p0[2]) - p1[2]};
  const double v[3] = {double(p0[0]) - p2[0], double(p0[1]) - p2[1], double(p0[2]) - p2[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // The squared length of the cross product is four times the squared area, and it goes along as
  // the plane's weight. Legs of 3 and 4 at a right angle give a length of 12 and a weight of 144.
  const double w = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  const double length = std::sqrt(w);
  // A triangle without area keeps a zero normal and zero weight; dividing would put NaN into the
  // sums of its vertices.
  if (length != 0.0) {
    for (double& x : n) x /= length;
  }
  const double d = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]);
  return Quadric::FromPlane(n[0], n[1], n[2], d, w);
}

// Each vertex sums the planes of its triangles itself, in ascending triangle order (the
// order of its incidence list): no lock, and the same sums on any number of threads.
void ComputeTPMatrix(const TriangleTable& table, std::vector<Quadric>& quadrics, int threads) {
  const auto& triangles = table.Triangles();
  const std::int64_t m = static_cast<std::int64_t>(triangles.size());
  const int team = TeamFor(m, threads);
  // Entries of invalid triangles keep their default value. Each task writes only its own range,
  // and the sums below need this array complete.
  std::vector<Quadric> planes(triangles.size());
  ForBlocks(
      m, kBlockTriangles,
      [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t t = begin; t < end; ++t) {
          const TriangleTable::Record& tri = triangles[static_cast<std::size_t>(t)];
          if (TriangleTable::IsValid(tri)) planes[static_cast<std::size_t>(t)] = PlaneQuadric(table, tri);
        }
      },
      team);
  const std::int64_t n = static_cast<std::int64_t>(quadrics.size());
  ForBlocks(
      n, 2 * kBlockTriangles,
      [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t v = begin; v < end; ++v) {
          // Adds to what is already there, so the caller must pass freshly made quadrics.
          for (std::int32_t t : table.Incident(static_cast<std::int32_t>(v)))
            quadrics[static_cast<std::size_t>(v)] += planes[static_cast<std::size_t>(t)];
        }
      },
      team);
}

// The candidates are the first maxCandidates collapses below the threshold in triangle
// order. Each block of triangles fills its own list, the lists are joined in block
// order and cut at maxCandidates: the set one thread would take. A block stops once it
// alone is full, and is skipped when the finished blocks before it already are.
void ComputeEdges(const TriangleTable& table, const std::vector<Quadric>& quadrics, float threshold,
                  const std::vector<PolygonRegion3D>* regions, float regionCostLimit, std::int32_t maxCandidates,
                  int threads, std::vector<CollapseCandidate>& candidates) {
  const auto& triangles = table.Triangles();
  const std::int64_t m = static_cast<std::int64_t>(triangles.size());
  const bool withRegions = regions && !regions->empty();
  // A negative maximum becomes 0, which yields no candidates and so ends the simplification after
  // one pass.
  const std::size_t limit = static_cast<std::size_t>(std::max(maxCandidates, 0));
  // Rounds up: 4097 triangles make 2 blocks.
  const std::int64_t blocks = (m + kBlockTriangles - 1) / kBlockTriangles;
  std::vector<std::vector<CollapseCandidate>> found(static_cast<std::size_t>(blocks));
  std::vector<std::atomic<std::int64_t>> done(static_cast<std::size_t>(blocks));
  // -1 marks a block as unfinished, distinct from 0 for one that finished without candidates.
  for (auto& d : done) d.store(-1, std::memory_order_relaxed);
  const auto prefixFull = [&](std::int64_t block) {
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < block; ++j) {
      const std::int64_t count = done[static_cast<std::size_t>(j)].load(std::memory_order_acquire);
      // An unfinished block makes the total unknown, so the answer is no and the asking block does
      // its work. That may be wasted effort but cannot change the result, since the join cuts the
      // surplus.
      if (count < 0) return false;
      sum += count;
      if (static_cast<std::size_t>(sum) >= limit) return true;
    }
    return static_cast<std::size_t>(sum) >= limit;
  };
  ForBlocks(
      m, kBlockTriangles,
      [&](std::int64_t begin, std::int64_t end) {
        // The index selects a list that is written without a lock, so no two running tasks may
        // share one.
        const std::int64_t block = begin / kBlockTriangles;
        std::vector<CollapseCandidate>& mine = found[static_cast<std::size_t>(block)];
        if (!prefixFull(block)) {
          for (std::int64_t t = begin; t < end && mine.size() < limit; ++t) {
            const TriangleTable::Record& tri = triangles[static_cast<std::size_t>(t)];
            if (!TriangleTable::IsValid(tri)) continue;
            for (int k = 0; k < 3 && mine.size() < limit; ++k) {
              CollapseCandidate c;
              // The edge opposite corner k, with tri[3 + k] as the entry for its far side.
              // Neighbouring triangles run a shared edge in opposite directions, (4, 9) in one and
              // (9, 4) in the other, so only the first passes the a < b test.
              c.a = tri[(k + 1) % 3];
              c.b = tri[(k + 2) % 3];
              if (tri[3 + k] == -1 || !(c.a < c.b)) continue;  // boundary edges never collapse; interior ones once
              if (table.IsLocked(c.a) || table.IsLocked(c.b)) continue;
              ComputeCollapseCost(table, quadrics, c);
              // Written as a negation so that a NaN cost is rejected too; the sort below could not
              // order one.
              if (!(threshold > c.cost)) continue;
              // Inside a region the lower limit applies. With a threshold of 0.01 and a limit of
              // 0.001, a cost of 0.005 is dropped if either end lies in a region and kept
              // otherwise. The cost is tested first, which spares cheap edges the polygon test.
              if (withRegions && c.cost > regionCostLimit &&
                  (InPolygonRegions(*regions, table.Position(c.a)) || InPolygonRegions(*regions, table.Position(c.b))))
                continue;
              mine.push_back(c);
            }
          }
        }
        // The release store pairs with the acquire load in prefixFull. A skipped block stores 0,
        // which does no harm because the blocks before it already reach the limit.
        done[static_cast<std::size_t>(block)].store(static_cast<std::int64_t>(mine.size()), std::memory_order_release);
      },
      TeamFor(m, threads));
  for (const auto& list : found) {
    // With a limit of 10 and lists of 7 and 6, the first gives 7 and the second its first 3.
    const std::size_t room = limit - std::min(limit, candidates.size());
    candidates.insert(candidates.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(room, list.size())));
  }
  // Cheapest last; equal costs by vertex so that one candidate set gives one order.
  std::sort(candidates.begin(), candidates.end(), [](const CollapseCandidate& x, const CollapseCandidate& y) {
    if (x.cost != y.cost) return x.cost > y.cost;
    return x.a != y.a ? x.a > y.a : x.b > y.b;
  });
}

// One pass of collapses, cheapest first, each vertex in at most one. Serial on purpose:
// a contraction rewrites the one-rings of both ends, so the outcome of each collapse
// depends on those before it; the costs, which are most of the work, are found in
// parallel beforehand.
bool Collapse(TriangleTable& table, std::vector<Quadric>& quadrics, std::vector<CollapseCandidate>& candidates,
              std::vector<std::uint8_t>& touched) {
  bool collapsed = false;
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const CollapseCandidate& c = *it;
    // An end that took part in a contraction has moved, so this cost no longer holds; the edge can
    // be priced again in the next pass.
    if (touched[static_cast<std::size_t>(c.a)] || touched[static_cast<std::size_t>(c.b)]) continue;
    std::int32_t first = -1, last = -1;
    // Earlier contractions in this pass may have removed the edge or changed its surroundings, so
    // it is looked up again and must still have two opposite vertices.
    if (table.EdgeOpposites(c.a, c.b, first, last) != 2) continue;
    if (table.Contract(c.a, c.b, c.position) != TriangleTable::kContracted) continue;
    touched[static_cast<std::size_t>(c.a)] = touched[static_cast<std::size_t>(c.b)] = 1;
    // Vertex b goes on for both, so its quadric takes in the planes gathered by a. Later passes
    // then measure error against all the planes merged so far. A refused contraction must not get
    // here.
    quadrics[static_cast<std::size_t>(c.b)] += quadrics[static_cast<std::size_t>(c.a)];
    collapsed = true;
  }
  return collapsed;
}

}  // namespace

bool MeshSimplication(Processor& processor, Mesh& mesh, float tolerance, const std::uint8_t* lockMask,
                      const std::vector<PolygonRegion3D>* regions, float regionCostLimit) {
  try {
    TriangleTable table;
    table.BuildFromMesh(mesh, lockMask);
    const int threads = static_cast<int>(std::max(1u, processor.threadCount));
    const std::size_t n = static_cast<std::size_t>(std::max(mesh.GetVertexCount(), 0));
    std::vector<Quadric> quadrics(n);
    ComputeTPMatrix(table, quadrics, threads);
    std::vector<std::uint8_t> touched(n, 0);
    std::vector<CollapseCandidate> candidates;
    candidates.reserve(std::min<std::size_t>(3 * table.Triangles().size(),
                                             static_cast<std::size_t>(std::max(processor.maxCandidates, 0))));
    bool collapsed = true;
    while (collapsed) {
      // A stop leaves the loop but not the function: the contractions made so far are still
      // written back, and the result can be true.
      if (IsRefineStopRequested(__FILE__, __LINE__)) break;
      candidates.clear();
      // The tolerance is squared because the cost is built on a squared distance: 0.1 becomes a
      // threshold of 0.01.
      ComputeEdges(table, quadrics, tolerance * tolerance, regions, regionCostLimit, processor.maxCandidates, threads,
                   candidates);
      // Cleared for each pass, otherwise a vertex could be contracted only once in the whole run.
      std::fill(touched.begin(), touched.end(), 0);
      collapsed = Collapse(table, quadrics, candidates, touched);
    }
    if (!table.WriteBackToMesh(mesh)) {
      QLOG_ERROR("quarra::RefineMent::MeshSimplication: Memory allocation failed");
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::RefineMent::MeshSimplication: Memory allocation failed");
    return false;
  }
}

}  // namespace RefineMent
}  // namespace quarra
