// Growth of the self-intersection search with mesh size (and the exact library's
// search on the same meshes for scale), and bilateral smoothing of a large mesh.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>

#include <iterator>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/mesh/tests/mesh_builders.h"

namespace {

using quarra::Mesh;
using quarra::MeshPostProcessingPool;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// A sphere of about 2·k² triangles, slightly roughened so the search has work.
quarra::testing::MeshBuilder Sphere(int k) {
  quarra::testing::MeshBuilder b;
  b.Sphere(2 * k, k, 10);
  // The offset depends on the coordinate's index alone and runs from 0 to 0.006, so it brings no
  // randomness between runs.
  for (std::size_t c = 0; c < b.xyz.size(); ++c) b.xyz[c] += 0.001f * static_cast<float>(c % 7);
  return b;
}

// The argument is the k given to Sphere. Each pass starts from a fresh copy of the mesh, and both
// that copy and the pool's construction are part of the measured time.
void BM_FindIntersectingTriangles(benchmark::State& state) {
  const auto b = Sphere(static_cast<int>(state.range(0)));
  const Mesh mesh = b.Build();
  for (auto _ : state) {
    Mesh copy = mesh;
    MeshPostProcessingPool pool(&copy);
    quarra::TrianglePairs pairs;
    quarra::FindIntersectingTriangles(pool, pairs);
    benchmark::DoNotOptimize(pairs.data());
  }
  // The growth fit requested by Complexity() is made against the triangle count, not against k.
  state.SetComplexityN(mesh.GetFaceCount());
  state.counters["triangles"] = mesh.GetFaceCount();
}
BENCHMARK(BM_FindIntersectingTriangles)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();

// Converts the same builder output to the exact library's mesh once, before timing starts, so the
// loop measures the search and the filling of its result list.
void BM_ExactLibrarySelfIntersections(benchmark::State& state) {
  const auto b = Sphere(static_cast<int>(state.range(0)));
  SurfaceMesh mesh;
  std::vector<SurfaceMesh::Vertex_index> vs;
  // xyz and faces are flat lists in threes. Vertices are added in order, so vs[i] is the handle
  // for builder index i.
  for (std::size_t v = 0; v < b.xyz.size(); v += 3)
    vs.push_back(mesh.add_vertex(Kernel::Point_3(b.xyz[v], b.xyz[v + 1], b.xyz[v + 2])));
  for (std::size_t t = 0; t < b.faces.size(); t += 3)
    mesh.add_face(vs[b.faces[t]], vs[b.faces[t + 1]], vs[b.faces[t + 2]]);
  for (auto _ : state) {
    std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> pairs;
    CGAL::Polygon_mesh_processing::self_intersections(mesh, std::back_inserter(pairs));
    benchmark::DoNotOptimize(pairs.data());
  }
  state.counters["triangles"] = static_cast<double>(b.faces.size() / 3);
}
BENCHMARK(BM_ExactLibrarySelfIntersections)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_SmoothBilateral(benchmark::State& state) {
  const auto b = Sphere(500);  // about 500,000 vertices
  const Mesh mesh = b.Build();
  for (auto _ : state) {
    // Every pass smooths its own copy of the original mesh; making that copy is kept out of the
    // measured time, while building the pool is not.
    state.PauseTiming();
    Mesh copy = mesh;
    state.ResumeTiming();
    MeshPostProcessingPool pool(&copy);
    quarra::SmoothBilateral(pool, 0.1f, 0.02f, 0.3f);
    benchmark::DoNotOptimize(copy.GetVertices());
  }
  state.counters["vertices"] = mesh.GetVertexCount();
}
BENCHMARK(BM_SmoothBilateral)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
