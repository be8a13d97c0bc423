// What a pedestal page interaction costs: a full free-standing build (the slider
// and arrow handles trigger one per jaw), the height-only update, and the spline
// evaluation behind the front profile.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
