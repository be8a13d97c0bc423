// The refined hole filling of a crown with ten mixed holes against CGAL's
// refine-and-fair filling of the same holes (time ratio, and each result's Hausdorff
// distance to the intact crown), and the hole boundary cleaning of a 1,000,000-vertex
// mesh with long border loops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/finishing/holes/HoleBoundaryClean.h"
#include "engine/finishing/holes/HoleFiller.h"
#include "engine/finishing/holes/tests/cgal_holes.h"
#include "engine/finishing/tests/support/CrownFixture.h"

namespace {

using namespace quarra;

// Punched out of the same crown for both fillers, so their times and distances refer to the same
// ten holes.
std::vector<testing::CrownHole> TenHoles() {
  return {{0.225f, -3.775f, 0.06f}, {-1.0f, -4.2f, 0.2f}, {0.3f, 3.6f, 0.43f}, {-1.5f, 3.9f, 0.3f},
          {2.8f, -2.2f, 1.36f},     {2.6f, 2.2f, 1.5f},   {-3.6f, 0.0f, 2.5f}, {5.2f, 0.0f, 0.7f},
          {0.6f, 0.0f, 0.9f},       {-0.9f, -2.6f, 0.5f}};
}

// Only the seconds passed to SetIterationTime become the reported time, so the mesh copies, the
// CGAL run and the distance checks inside the loop do not count towards it.
void BM_FillHolesRefinedAgainstCgal(benchmark::State& state) {
  const Mesh crown = testing::MakeCrown();
  const Mesh punched = testing::PunchHoles(crown, TenHoles());
  const testing::SurfaceMesh intact = testing::ToSurfaceMesh(crown);
  double ours = 0.0, theirs = 0.0, ourDistance = 0.0, theirDistance = 0.0;
  for (auto _ : state) {
    // The filler works on this mesh in place, so each iteration starts from a fresh copy of the
    // punched crown, made before the clock starts.
    Mesh mesh = punched;
    auto start = std::chrono::steady_clock::now();
    HoleFiller filler(&mesh);
    filler.FillHolesRefined(-0.15f, true, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ours += seconds;

    // The conversion to CGAL's mesh type stays outside its clock, so the ratio compares filling
    // with filling.
    testing::SurfaceMesh reference = testing::ToSurfaceMesh(punched);
    start = std::chrono::steady_clock::now();
    testing::FillWithCgal(reference);
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const auto sampling = CGAL::parameters::number_of_points_per_area_unit(200);
    // One-sided: samples on the filled mesh are measured against the intact crown, not the other
    // way round. Both distances are overwritten each time, so the counters show the last
    // iteration.
    ourDistance = testing::PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(testing::ToSurfaceMesh(mesh),
                                                                                      intact, sampling);
    theirDistance = testing::PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(reference, intact, sampling);
    state.ResumeTiming();
  }
  state.counters["cgal_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  // Ratio of the summed times, below 1 when ours is faster: 0.2 s against 0.4 s gives 0.5.
  state.counters["ours_over_cgal"] = ours / theirs;
  state.counters["hausdorff_ours"] = ourDistance;
  state.counters["hausdorff_cgal"] = theirDistance;
}
BENCHMARK(BM_FillHolesRefinedAgainstCgal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1000 x 1000 grid of spacing 0.05 with holes whose loops run to some thousand vertices.
void BM_HoleBoundaryCleanRun(benchmark::State& state) {
  testing::MeshBuilder b;
  b.Grid(1000, 1000, 0.05f);
  const float holes[][3] = {{10, 10, 6}, {35, 12, 4}, {12, 38, 3}, {38, 38, 5}, {25, 25, 1}};
  std::vector<std::int32_t> kept;
  // A triangle goes as soon as one corner lies inside a circle (x, y, radius). For {25, 25, 1}, a
  // corner at (25.6, 25.6) is 0.85 from the centre and drops its triangles.
  for (std::size_t t = 0; t < b.faces.size(); t += 3) {
    bool near = false;
    for (int k = 0; k < 3; ++k) {
      const float* p = &b.xyz[3 * static_cast<std::size_t>(b.faces[t + k])];
      for (const auto& h : holes) near = near || std::hypot(p[0] - h[0], p[1] - h[1]) < h[2];
    }
    if (!near) kept.insert(kept.end(), &b.faces[t], &b.faces[t] + 3);
  }
  Mesh source;
  // All grid vertices are handed over, also those inside the holes that no kept face uses.
  source.SetVertices(b.VertexCount(), b.xyz.data());
  source.SetFaces(static_cast<std::int32_t>(kept.size() / 3), kept.data());
  for (auto _ : state) {
    state.PauseTiming();
    Mesh mesh = source;
    state.ResumeTiming();
    HoleBoundaryClean(&mesh).HoleBoundaryCleanRun(false, nullptr);
    benchmark::DoNotOptimize(mesh.GetFaceCount());
  }
  state.counters["vertices"] = source.GetVertexCount();
}
BENCHMARK(BM_HoleBoundaryCleanRun)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
