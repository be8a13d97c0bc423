// Structure preparation: Simplify on a 200k-vertex noisy dome with a locked open
// border at 1, 8 and all threads (vertices left), beside the exact library's
// Garland-Heckbert edge collapse down to the same edge count (time ratio); and Segment
// on a 300k-vertex horseshoe band (the neck search over its boundary loop).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <set>

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/texture/structures/MeshSegmentation.h"
#include "engine/texture/structures/MeshSimplificationQEM.h"

namespace {

using namespace quarra;

// columns x rows vertices; `place` gives the position of (s, t) in [0, 1]^2.
template <typename Place>
Mesh Sheet(int columns, int rows, Place place) {
  // Both counts must be at least 2, because the position of a vertex is divided by columns - 1 and
  // rows - 1. The vertices are allocated without data and then written by place.
  Mesh mesh;
  mesh.SetVertices(columns * rows, nullptr);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      place(static_cast<float>(c) / (columns - 1), static_cast<float>(r) / (rows - 1),
            mesh.GetVertices() + 3 * (r * columns + c));
  std::vector<std::int32_t> faces;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      // Each cell is split along the diagonal from a to e, with both triangles wound the same way.
      // With 448 columns the first cell gives (0, 1, 449) and (0, 449, 448).
      const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

// The fixed seed gives both simplification benchmarks the same 448 x 448 = 200,704 vertices. The
// height runs from 3 at the centre to 1.5 at the corners, with noise far below the grid spacing of
// about 0.022.
Mesh NoisyDome() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1e-4f, 1e-4f);
  return Sheet(448, 448, [&](float s, float t, float* p) {
    p[0] = 10.0f * s;
    p[1] = 10.0f * t;
    p[2] = 3.0f * (1.0f - (s - 0.5f) * (s - 0.5f) - (t - 0.5f) * (t - 0.5f)) + noise(random);
  });
}

void BM_Simplify(benchmark::State& state) {
  const Mesh dome = NoisyDome();
  // The flags are indexed by the dome's vertices, so they fit each fresh copy made in the loop but
  // not a mesh that has already been simplified.
  std::vector<std::uint8_t> border(static_cast<std::size_t>(dome.GetVertexCount()), 0);
  MeshPostProcessingPool::FlagBoundaryByEdgeParity(dome, border.data());
  MeshSimplificationQEM qem;
  // Read before the count is changed, so that argument 0 can stand for the default number of
  // threads.
  const std::uint32_t all = qem.ThreadCount();
  qem.SetThreadCount(state.range(0) > 0 ? static_cast<std::uint32_t>(state.range(0)) : all);
  std::int32_t left = 0;
  for (auto _ : state) {
    // Simplify works in place and needs a new copy each time; the pause keeps the copying out of
    // the measured time.
    state.PauseTiming();
    Mesh mesh = dome;
    state.ResumeTiming();
    qem.Simplify(mesh, 0.005f, border);
    left = mesh.GetVertexCount();
  }
  state.counters["threads"] = qem.ThreadCount();
  state.counters["vertices_left"] = left;
}
BENCHMARK(BM_Simplify)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// An edge is stored with its smaller index first, so (5, 2) from one triangle and (2, 5) from its
// neighbour count once.
std::size_t EdgeCount(const Mesh& mesh) {
  std::set<std::pair<std::int32_t, std::int32_t>> edges;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = mesh.GetFaces()[3 * t + k], b = mesh.GetFaces()[3 * t + (k + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  return edges.size();
}

// Ours on all threads, then the exact library's collapse (no locked border) to the
// edge count ours reached.
void BM_SimplifyAgainstGarlandHeckbert(benchmark::State& state) {
  const Mesh dome = NoisyDome();
  std::vector<std::uint8_t> border(static_cast<std::size_t>(dome.GetVertexCount()), 0);
  MeshPostProcessingPool::FlagBoundaryByEdgeParity(dome, border.data());
  MeshSimplificationQEM qem;
  double ours = 0, theirs = 0;
  std::size_t edges = 0, theirFaces = 0;
  for (auto _ : state) {
    // The benchmark's own time here also covers the edge count and the building of the CGAL mesh;
    // the counters use only the two intervals measured by hand.
    Mesh mesh = dome;
    auto t0 = std::chrono::steady_clock::now();
    qem.Simplify(mesh, 0.005f, border);
    auto t1 = std::chrono::steady_clock::now();
    // This count is the stopping point of the other collapse, so our run has to come first.
    edges = EdgeCount(mesh);
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> vertices;
    // The CGAL mesh is built from the untouched dome, so that both methods start from the same
    // input.
    for (std::int32_t v = 0; v < dome.GetVertexCount(); ++v) {
      const float* p = dome.GetVertices() + 3 * v;
      vertices.push_back(sm.add_vertex(Kernel::Point_3(p[0], p[1], p[2])));
    }
    for (std::int32_t t = 0; t < dome.GetFaceCount(); ++t) {
      const std::int32_t* f = dome.GetFaces() + 3 * t;
      sm.add_face(vertices[f[0]], vertices[f[1]], vertices[f[2]]);
    }
    namespace SMS = CGAL::Surface_mesh_simplification;
    // The policies are set up before t2, so their construction is not part of the library's time.
    SMS::GarlandHeckbert_plane_policies<SurfaceMesh, Kernel> policies(sm);
    SMS::Count_stop_predicate<SurfaceMesh> stop(edges);
    auto t2 = std::chrono::steady_clock::now();
    SMS::edge_collapse(sm, stop, CGAL::parameters::get_cost(policies.get_cost()).get_placement(policies.get_placement()));
    auto t3 = std::chrono::steady_clock::now();
    // CGAL only marks collapsed faces as removed until garbage is collected, and number_of_faces
    // leaves the marked ones out.
    theirFaces = sm.number_of_faces();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["garland_heckbert_s"] = theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["their_faces"] = static_cast<double>(theirFaces);
}
BENCHMARK(BM_SimplifyAgainstGarlandHeckbert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A horseshoe band (radius 25 to 28) of 2000 x 150 vertices: one boundary loop of
// about 4,300 vertices, each a source of the neck search; the band is wider than the
// neck distance, so no cut is made.
void BM_Segment(benchmark::State& state) {
  // The angle runs from 0.2 to 6.1 radians, short of a full turn, so the two ends stay about 9.5
  // units apart at the inner radius and the band does not close into a ring.
  const Mesh arch = Sheet(2000, 150, [](float s, float t, float* p) {
    const float angle = 0.2f + 5.9f * s;
    const float radius = 25.0f + 3.0f * t;
    p[0] = radius * std::cos(angle);
    p[1] = radius * std::sin(angle);
    p[2] = 0.0f;
  });
  int segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mesh mesh = arch;
    state.ResumeTiming();
    // The segmentation takes a pointer to the mesh, so the copy must outlive it. Its constructor
    // is inside the measured time.
    MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
    segmentation.Segment(false);
    segments = segmentation.SegmentCount();
  }
  state.counters["vertices"] = arch.GetVertexCount();
  state.counters["segments"] = segments;
}
BENCHMARK(BM_Segment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
