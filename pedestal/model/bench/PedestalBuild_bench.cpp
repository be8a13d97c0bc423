// What a pedestal page interaction costs: a full free-standing build (the slider
// and arrow handles trigger one per jaw), the height-only update, the spline
// evaluation behind the front profile, and "Generate": the joined build of one
// jaw region with the costs of its hole, smoothing and fairing stages apart.
#include <benchmark/benchmark.h>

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
    builder->SetOffset(1);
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
