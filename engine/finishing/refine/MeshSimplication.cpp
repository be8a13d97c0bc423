#include "engine/finishing/refine/MeshSimplication.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine/core/util/Log.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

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
    if (tri[0] == other || tri[1] == other || tri[2] == other) continue;
    const float* p[3];
    const float* moved[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = table.Position(tri[k]);
      moved[k] = tri[k] == vertex ? position : p[k];
    }
    const float before = RadiusRatio(p[0], p[1], p[2]);
    const float after = RadiusRatio(moved[0], moved[1], moved[2]);
    if (before > after) factor *= before / after;
  }
  return factor;
}

}  // namespace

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
    useOptimal = !(d2 > 0.25f * edge2);
  }
  for (int k = 0; k < 3; ++k) c.position[k] = useOptimal ? optimal[k] : mid[k];
  float cost = static_cast<float>(q.Evaluate(c.position));
  float factor = QualityFactor(table, c.a, c.b, c.position) * QualityFactor(table, c.b, c.a, c.position);
  if (std::isnan(factor)) factor = 100000.0f;
  c.cost = cost * factor;
}

namespace RefineMent {

Processor::Processor() : threadCount(static_cast<std::uint32_t>(std::max(1, omp_get_num_procs()))) {}

namespace {

// Below these a team costs more than it saves.
constexpr std::int64_t kParallelTriangles = 20000;
constexpr std::size_t kParallelCandidates = 2000;

void ComputeTPMatrix(const TriangleTable& table, std::vector<Quadric>& quadrics, int threads) {
  const auto& triangles = table.Triangles();
  const std::int64_t m = static_cast<std::int64_t>(triangles.size());
#pragma omp parallel for num_threads(threads) schedule(static) if (m > kParallelTriangles)
  for (std::int64_t t = 0; t < m; ++t) {
    const TriangleTable::Record& tri = triangles[static_cast<std::size_t>(t)];
    if (!TriangleTable::IsValid(tri)) continue;
    const float* p0 = table.Position(tri[0]);
    const float* p1 = table.Position(tri[1]);
    const float* p2 = table.Position(tri[2]);
    const double u[3] = {double(p0[0]) - p1[0], double(p0[1]) - p1[1], double(p0[2]) - p1[2]};
    const double v[3] = {double(p0[0]) - p2[0], double(p0[1]) - p2[1], double(p0[2]) - p2[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double w = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double length = std::sqrt(w);
    if (length != 0.0) {
      for (double& x : n) x /= length;
    }
    const double d = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]);
    const Quadric plane = Quadric::FromPlane(n[0], n[1], n[2], d, w);
#pragma omp critical
    {
      for (int k = 0; k < 3; ++k) quadrics[static_cast<std::size_t>(tri[k])] += plane;
    }
  }
}

void ComputeEdges(const TriangleTable& table, const std::vector<Quadric>& quadrics, float threshold,
                  const std::vector<PolygonRegion3D>* regions, float regionCostLimit, std::int32_t maxCandidates,
                  int threads, std::vector<CollapseCandidate>& candidates) {
  const auto& triangles = table.Triangles();
  const std::int64_t m = static_cast<std::int64_t>(triangles.size());
  const bool withRegions = regions && !regions->empty();
  std::atomic<bool> full{false};
#pragma omp parallel for num_threads(threads) schedule(static) if (m > kParallelTriangles)
  for (std::int64_t t = 0; t < m; ++t) {
    if (full.load(std::memory_order_relaxed)) continue;
    const TriangleTable::Record& tri = triangles[static_cast<std::size_t>(t)];
    if (!TriangleTable::IsValid(tri)) continue;
    for (int k = 0; k < 3; ++k) {
      CollapseCandidate c;
      c.a = tri[(k + 1) % 3];
      c.b = tri[(k + 2) % 3];
      if (tri[3 + k] == -1 || !(c.a < c.b)) continue;  // boundary edges never collapse; interior ones once
      if (table.IsLocked(c.a) || table.IsLocked(c.b)) continue;
      ComputeCollapseCost(table, quadrics, c);
      if (!(threshold > c.cost)) continue;
      if (withRegions && c.cost > regionCostLimit &&
          (InPolygonRegions(*regions, table.Position(c.a)) || InPolygonRegions(*regions, table.Position(c.b))))
        continue;
#pragma omp critical
      {
        if (static_cast<std::int32_t>(candidates.size()) >= maxCandidates) {
          full.store(true, std::memory_order_relaxed);
        } else {
          candidates.push_back(c);
        }
      }
    }
  }
  // Cheapest last; equal costs by vertex so that one thread gives one result.
  std::sort(candidates.begin(), candidates.end(), [](const CollapseCandidate& x, const CollapseCandidate& y) {
    if (x.cost != y.cost) return x.cost > y.cost;
    return x.a != y.a ? x.a > y.a : x.b > y.b;
  });
}

// One pass of collapse workers. A worker reserves the closed one-rings of both ends
// (every corner of every triangle around a or b): a contraction rewrites the triangles
// around a, the incidence lists of a, b and the opposite vertices, and reads the
// positions of the ring, so two contractions whose rings touch would corrupt the
// table. Reservations are checked and taken inside the one critical section; a
// candidate meeting a reserved vertex is dropped for the pass.
bool CollapseWorkers(TriangleTable& table, std::vector<Quadric>& quadrics, std::vector<CollapseCandidate>& candidates,
                     std::vector<std::int32_t>& owner, std::vector<std::uint8_t>& touched, int threads) {
  std::atomic<bool> collapsed{false};
#pragma omp parallel num_threads(threads) if (candidates.size() > kParallelCandidates)
  {
    const std::int32_t self = omp_get_thread_num();
    std::vector<std::int32_t> reserved;
    for (;;) {
      CollapseCandidate c;
      bool got = false;
#pragma omp critical
      {
        for (std::int32_t v : reserved) owner[static_cast<std::size_t>(v)] = -1;
        reserved.clear();
        while (!candidates.empty() && !got) {
          c = candidates.back();
          candidates.pop_back();
          if (owner[static_cast<std::size_t>(c.a)] >= 0 || owner[static_cast<std::size_t>(c.b)] >= 0) continue;
          std::int32_t first = -1, last = -1;
          if (table.EdgeOpposites(c.a, c.b, first, last) != 2) continue;
          bool free = true;
          for (std::int32_t end : {c.a, c.b}) {
            for (std::int32_t t : table.Incident(end)) {
              const TriangleTable::Record& tri = table.Triangles()[static_cast<std::size_t>(t)];
              for (int k = 0; k < 3 && free; ++k) free = owner[static_cast<std::size_t>(tri[k])] < 0;
            }
          }
          if (!free) continue;
          for (std::int32_t end : {c.a, c.b}) {
            for (std::int32_t t : table.Incident(end)) {
              const TriangleTable::Record& tri = table.Triangles()[static_cast<std::size_t>(t)];
              for (int k = 0; k < 3; ++k) {
                if (owner[static_cast<std::size_t>(tri[k])] < 0) {
                  owner[static_cast<std::size_t>(tri[k])] = self;
                  reserved.push_back(tri[k]);
                }
              }
            }
          }
          got = true;
        }
      }
      if (!got) break;
      if (touched[static_cast<std::size_t>(c.a)] || touched[static_cast<std::size_t>(c.b)]) continue;
      if (table.Contract(c.a, c.b, c.position) != TriangleTable::kContracted) continue;
      touched[static_cast<std::size_t>(c.a)] = touched[static_cast<std::size_t>(c.b)] = 1;
      quadrics[static_cast<std::size_t>(c.b)] += quadrics[static_cast<std::size_t>(c.a)];
      collapsed.store(true, std::memory_order_relaxed);
    }
#pragma omp critical
    {
      for (std::int32_t v : reserved) owner[static_cast<std::size_t>(v)] = -1;
    }
  }
  return collapsed.load();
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
    std::vector<std::int32_t> owner(n, -1);
    std::vector<CollapseCandidate> candidates;
    candidates.reserve(std::min<std::size_t>(3 * table.Triangles().size(),
                                             static_cast<std::size_t>(std::max(processor.maxCandidates, 0))));
    bool collapsed = true;
    while (collapsed) {
      if (IsRefineStopRequested(__FILE__, __LINE__)) break;
      candidates.clear();
      ComputeEdges(table, quadrics, tolerance * tolerance, regions, regionCostLimit, processor.maxCandidates, threads,
                   candidates);
      std::fill(touched.begin(), touched.end(), 0);
      collapsed = CollapseWorkers(table, quadrics, candidates, owner, touched, threads);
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
