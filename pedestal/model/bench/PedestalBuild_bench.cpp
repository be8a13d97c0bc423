// What a pedestal page interaction costs: a full free-standing build (the slider
// and arrow handles trigger one per jaw), the height-only update, the spline
// evaluation behind the front profile, and "Generate": the joined build of one
// jaw region with the costs of its hole, smoothing and fairing stages apart,
// and the joined build of a scan-like jaw pair over a sweep of design-region
// settings, beside CGAL's own hole filling of the same holes.
#include <algorithm>
#include <chrono>
#include <iterator>

#include <benchmark/benchmark.h>

#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>

#include "pedestal/model/PedestalMeshImpl.h"
#include "pedestal/model/tests/support/JawPairRegions.h"

#include "pedestal/model/PedestalHoles.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/SmoothBridgeVertices.h"
#include "pedestal/model/SplineCurves.h"
#include "pedestal/model/ZUDBasePlinthwright.h"
#include "pedestal/model/tests/support/JawFixtures.h"

namespace {

std::shared_ptr<ZUDBasePlinthwright> Builder()
{
    auto model = std::make_shared<PWJawModel>();
    model->polyData = MakeJawCap(120, 30, 0.0, 25.0);
    PedestalPlacement placement;
    placement.orientation = {0, 0, 0, 1};
    placement.halfExtents = {45, 25, 10};
    auto builder = std::make_shared<ZUDBasePlinthwright>();
    builder->SetJaw(true);
    builder->SetJoinJaw(false);
    builder->SetJawModel(model);
    builder->SetPlacement(placement);
    builder->SetOffset(1);
    builder->SetHeight(6);
    builder->Build();  // caches the boundary loop, as a page's second build would find it
    return builder;
}

void BM_FullBuild(benchmark::State& state)
{
    auto builder = Builder();
    PedestalPlacement placement;
    placement.orientation = {0, 0, 0, 1};
    placement.halfExtents = {45, 25, 10};
    double x = 0;
    for (auto _ : state) {
        placement.position[0] = (x += 1e-3);  // a moved placement forces the full build
        builder->SetPlacement(placement);
        benchmark::DoNotOptimize(builder->Build());
    }
}
BENCHMARK(BM_FullBuild)->Unit(benchmark::kMicrosecond);

void BM_HeightUpdate(benchmark::State& state)
{
    auto builder = Builder();
    double h = 6;
    for (auto _ : state) {
        builder->SetHeight(h = h > 40 ? 6 : h + 1);
        benchmark::DoNotOptimize(builder->Build());
    }
}
BENCHMARK(BM_HeightUpdate)->Unit(benchmark::kMicrosecond);

void BM_FrontProfile(benchmark::State& state)
{
    CurveHandle curve;
    MakeControlCurve(curve, {{0, 6, 0}, {0.2, 2, 0}, {0.8, 2, 0}, {1, 6, 0}}, 3, false);
    std::array<double, 3> p{};
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(EvaluateCurveAt(curve, i / 50.0, p));
    }
}
BENCHMARK(BM_FrontProfile);

// A preprocessed 200,000-cell jaw region with its fitted placement, joined.
void BM_JoinedBuild(benchmark::State& state)
{
    PWJaw jaw;
    jaw.upper = true;
    jaw.model = std::make_shared<PWJawModel>();
    jaw.model->polyData = MakeJawCap(500, 200, 0.0, 25.0);
    jaw.Preprocess();
    vtkSmartPointer<vtkPolyData> reduced = jaw.model->polyData;
    PedestalPlacement placement;
    FitOneJawPlacement(reduced, true, placement);
    auto builder = std::make_shared<ZUDBasePlinthwright>();
    builder->SetJaw(true);
    builder->SetJoinJaw(true);
    builder->SetJawModel(jaw.model);
    // The page never sets less than 15; at 15 this cap's joined build still folds and fails.
    builder->SetOffset(18);
    builder->SetHeight(6);
    bool ok = true;
    for (auto _ : state) {
        placement.position[0] += 1e-3;
        builder->SetPlacement(placement);
        ok = builder->Build() && ok;
    }
    if (!ok) state.SkipWithError("joined build failed");
    state.counters["cells"] = builder->GetResult() ? builder->GetResult()->polyData->GetNumberOfCells() : 0;
}
BENCHMARK(BM_JoinedBuild)->Unit(benchmark::kMillisecond);

// "Generate" on a scan-like jaw pair (about 200,000 cells per jaw) for each
// design-region threshold of the sweep, per jaw: counters median_s and
// slowest_s over the sweep, holes_s the time in hole filling summed over it.
// With CGAL's own filling (triangulate_refine_and_fair_hole with its defaults:
// the cubic search runs whenever the Delaunay one finds nothing) in place of
// ours on the same holes; a setting it cannot close counts in failed.
constexpr double kSweep[] = {0.0, 0.05, 0.1, 0.15, 0.2, 0.25};

std::vector<std::unique_ptr<JawPairRegions>>& ScanLikeSweep()
{
    static std::vector<std::unique_ptr<JawPairRegions>> pairs = [] {
        std::vector<std::unique_ptr<JawPairRegions>> out;
        const vtkSmartPointer<vtkPolyData> jaw = MakeScanLikeJaw();
        for (double threshold : kSweep) out.push_back(std::make_unique<JawPairRegions>(jaw, threshold));
        return out;
    }();
    return pairs;
}

bool CgalHoleFilling(PedestalMesh& mesh, int halfedge, std::vector<int>& faces, std::vector<int>& refined,
                     const std::function<bool(int)>&)
{
    PedestalSurface& sm = mesh.Get().mesh;
    std::vector<PedestalSurface::Face_index> newFaces;
    std::vector<PedestalSurface::Vertex_index> newVertices;
    CGAL::Polygon_mesh_processing::triangulate_refine_and_fair_hole(
        sm, PedestalSurface::Halfedge_index(static_cast<PedestalSurface::size_type>(halfedge)),
        std::back_inserter(newFaces), std::back_inserter(newVertices));
    for (auto f : newFaces) faces.push_back(static_cast<int>(f));
    for (auto v : newVertices) refined.push_back(static_cast<int>(v));
    return !newFaces.empty() && !refined.empty();
}

void JoinedSweep(benchmark::State& state, bool cgal)
{
    const bool upper = state.range(0) == 1;
    auto& pairs = ScanLikeSweep();
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    double holes = 0;
    int failed = 0;
    for (auto _ : state) {
        times.clear();
        holes = 0;
        failed = 0;
        double total = 0;
        for (const auto& pair : pairs) {
            auto builder = pair->Builder(upper, 6.0);
            const auto timed = cgal ? ZUDBasePlinthwright::HoleFilling(CgalHoleFilling)
                                    : ZUDBasePlinthwright::HoleFilling(
                                          [](PedestalMesh& m, int h, std::vector<int>& f, std::vector<int>& r,
                                             const std::function<bool(int)>& side) {
                                              return TriangulateAndRefine(m, h, f, r, side);
                                          });
            builder->SetHoleFilling([&](PedestalMesh& m, int h, std::vector<int>& f, std::vector<int>& r,
                                        const std::function<bool(int)>& side) {
                const auto start = Clock::now();
                const bool ok = timed(m, h, f, r, side);
                holes += std::chrono::duration<double>(Clock::now() - start).count();
                return ok;
            });
            const auto start = Clock::now();
            failed += pair->fitted && builder->Build() ? 0 : 1;
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            times.push_back(t);
            total += t;
        }
        state.SetIterationTime(total);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_s"] = times[times.size() / 2];
    state.counters["slowest_s"] = times.back();
    state.counters["holes_s"] = holes;
    state.counters["failed"] = failed;
    state.counters["settings"] = static_cast<double>(times.size());
}

void BM_JoinedScanLikeSweep(benchmark::State& state) { JoinedSweep(state, false); }
void BM_JoinedScanLikeSweepCgalHoles(benchmark::State& state) { JoinedSweep(state, true); }
// Arg: 1 upper jaw, 0 lower jaw.
BENCHMARK(BM_JoinedScanLikeSweep)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_JoinedScanLikeSweepCgalHoles)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// An n x n grid of unit squares with a bump of selected vertices in its middle
// quarter and, when asked, that quarter's faces left out.
std::vector<int> Grid(PedestalMesh& mesh, int n, bool hole)
{
    std::vector<int> middle;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const bool inside = i > 3 * n / 8 && i < 5 * n / 8 && j > 3 * n / 8 && j < 5 * n / 8;
            const int v = mesh.AddVertex({double(i), double(j), inside ? 1.0 : 0.0});
            if (inside) middle.push_back(v);
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (hole && i >= 3 * n / 8 && i < 5 * n / 8 && j >= 3 * n / 8 && j < 5 * n / 8) continue;
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.AddFace({a, b, d});
            mesh.AddFace({a, d, c});
        }
    }
    return middle;
}

void BM_TriangulateAndRefine(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        PedestalMesh mesh;
        Grid(mesh, 128, true);
        int hole = -1;
        for (int h : BorderCycles(mesh)) {
            if (CycleVertices(mesh, h).size() < 200) hole = h;  // the inner opening, not the outline
        }
        std::vector<int> faces, refined;
        state.ResumeTiming();
        benchmark::DoNotOptimize(TriangulateAndRefine(mesh, hole, faces, refined));
    }
}
BENCHMARK(BM_TriangulateAndRefine)->Unit(benchmark::kMillisecond);

void BM_SmoothBridgeVertices(benchmark::State& state)
{
    PedestalMesh mesh;
    const std::vector<int> middle = Grid(mesh, 300, false);
    for (auto _ : state) SmoothBridgeVertices(mesh, middle);
}
BENCHMARK(BM_SmoothBridgeVertices)->Unit(benchmark::kMillisecond);

void BM_FairVertices(benchmark::State& state)
{
    PedestalMesh mesh;
    const std::vector<int> middle = Grid(mesh, 128, false);
    for (auto _ : state) benchmark::DoNotOptimize(FairVertices(mesh, middle));
}
BENCHMARK(BM_FairVertices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
