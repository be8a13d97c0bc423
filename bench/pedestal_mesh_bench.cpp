// Jaw mesh work of the pedestal program: preprocessing, boundary distances (against
// a binary-heap Dijkstra on the same edge graph), one region slider step and the
// placement fits.
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include <benchmark/benchmark.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPolyData.h>

#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/tests/support/JawFixtures.h"

namespace {

// Jaw-sized arch bands (millimetres), like the scans the program gets.
vtkSmartPointer<vtkPolyData> JawBand(int nTheta, int nRadius, double z0 = 0.0, bool mirrored = false)
{
    auto band = MakeJawCap(nTheta, nRadius, z0, 25.0);
    return mirrored ? MirrorZ(band) : band;
}

std::shared_ptr<PWJaw> Jaw(vtkSmartPointer<vtkPolyData> mesh)
{
    auto jaw = std::make_shared<PWJaw>();
    jaw->model = std::make_shared<PWJawModel>();
    jaw->model->polyData = mesh;
    return jaw;
}

// Exact shortest edge paths from the loop.
std::vector<double> Dijkstra(vtkPolyData* mesh, const std::deque<vtkIdType>& loop)
{
    const vtkIdType n = mesh->GetNumberOfPoints();
    std::vector<std::vector<std::pair<vtkIdType, double>>> adj(static_cast<std::size_t>(n));
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        // Takes every cell as a triangle and enters its three edges in both directions. An edge
        // shared by two triangles is listed twice, which costs time but cannot change a shortest
        // path.
        for (int k = 0; k < 3; ++k) {
            double p[3], q[3];
            mesh->GetPoint(pts[k], p);
            mesh->GetPoint(pts[(k + 1) % 3], q);
            const double l = std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
            adj[pts[k]].push_back({pts[(k + 1) % 3], l});
            adj[pts[(k + 1) % 3]].push_back({pts[k], l});
        }
    }
    // Points with no edge path to the loop keep this maximum.
    std::vector<double> dist(static_cast<std::size_t>(n), std::numeric_limits<double>::max());
    using Item = std::pair<double, vtkIdType>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (vtkIdType id : loop) {
        // All loop points start at zero, so a single search yields each point's distance to the
        // nearest of them.
        dist[id] = 0.0;
        heap.push({0.0, id});
    }
    while (!heap.empty()) {
        auto [d, u] = heap.top();
        heap.pop();
        // The heap cannot lower an entry, so a better path is pushed as a new one. A point pushed
        // at 5 and later at 3 is handled at 3, and the old 5 is dropped here.
        if (d > dist[u]) continue;
        for (auto [v, l] : adj[u]) {
            if (d + l < dist[v]) {
                dist[v] = d + l;
                heap.push({dist[v], v});
            }
        }
    }
    return dist;
}

void BM_Preprocess1M(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new jaw for each pass, built with the timer paused, so Preprocess meets a mesh it has
        // not worked on.
        auto jaw = Jaw(JawBand(2000, 250));
        state.ResumeTiming();
        benchmark::DoNotOptimize(jaw->Preprocess());
    }
}
BENCHMARK(BM_Preprocess1M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BoundaryDistances200k(benchmark::State& state)
{
    auto mesh = JawBand(1000, 100);
    // Gives the mesh its point-to-cell links before the boundary search and the distance
    // computation use it.
    mesh->BuildLinks();
    std::deque<vtkIdType> loop;
    LongestBoundary(mesh, loop);
    double ours = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ComputeBoundaryDistances(mesh, loop, "cell_dists");
        // Summed by hand, because the Dijkstra reference below is measured with the same clock and
        // the two are divided.
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The reference on the same graph, turned into the same normalised cell means.
    const auto t0 = std::chrono::steady_clock::now();
    // Runs once, after the timed loop, so it does not add to the benchmark's own time.
    const auto exact = Dijkstra(mesh, loop);
    const double heapTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> cellMean(static_cast<std::size_t>(mesh->GetNumberOfCells()));
    double m = 0.0;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        // A cell's value is the mean of its three corner distances: corners at 1, 2 and 3 give 2.
        cellMean[c] = (exact[pts[0]] + exact[pts[1]] + exact[pts[2]]) / 3.0;
        m = std::max(m, cellMean[c]);
    }
    vtkDataArray* ourValues = mesh->GetCellData()->GetArray("cell_dists");
    double worst = 0.0;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        // Dividing by the largest mean brings the reference to the range 0 to 1: means of 2 and 8
        // become 0.25 and 1. The counter keeps the largest deviation of any cell.
        worst = std::max(worst, std::abs(ourValues->GetTuple1(c) - cellMean[c] / m));
    }
    // Our mean time per pass over the one Dijkstra run; below 1 means faster.
    state.counters["vs_dijkstra"] = (ours / static_cast<double>(state.iterations())) / heapTime;
    state.counters["max_difference"] = worst;
}
BENCHMARK(BM_BoundaryDistances200k)->Unit(benchmark::kMillisecond);

void BM_ExpandRegionStep200k(benchmark::State& state)
{
    PWDataSet ds;
    auto jaw = Jaw(JawBand(1000, 100));
    jaw->Preprocess();
    ds.SetJaw(jaw);
    double threshold = 0.3;
    for (auto _ : state) {
        ds.ExpandRegion(true, threshold);
        // Switches between 0.3 and 0.31, so each step gets a threshold that differs from the last.
        // The exact comparison works because the variable is only ever assigned these two
        // literals.
        threshold = threshold == 0.3 ? 0.31 : 0.3;
    }
}
BENCHMARK(BM_ExpandRegionStep200k)->Unit(benchmark::kMillisecond);

void BM_PlacementFits(benchmark::State& state)
{
    const auto upper = JawBand(100, 20, 0.6);
    // The same band mirrored in z, so that the pair can stand for opposing jaws.
    const auto lower = JawBand(100, 20, 0.6, true);
    PedestalPlacement out;
    for (auto _ : state) {
        // Fresh pointers to the shared meshes, so a fit that reseats its argument leaves upper and
        // lower as they are.
        vtkSmartPointer<vtkPolyData> u = upper, l = lower;
        // The benchmark argument is the number of jaws: 2 fits both, 1 fits the upper alone.
        if (state.range(0) == 2) {
            benchmark::DoNotOptimize(FitTwoJawPlacement(u, l, out));
        } else {
            benchmark::DoNotOptimize(FitOneJawPlacement(u, true, out));
        }
    }
}
BENCHMARK(BM_PlacementFits)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
