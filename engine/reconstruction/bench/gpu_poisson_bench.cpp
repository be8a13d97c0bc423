// The GPU reconstruction's key sort, inner-product tables, octree, right-hand side, solve
// and surface, and the whole reconstruction beside the CPU one. Here the OpenCL device is
// the CPU runtime admitted by ODONTEX_OPENCL_ADMIT_CPU: it runs on the same cores as the
// host sort, so the figures compare code paths, not a GPU against the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <random>
#include <vector>

#include <boost/compute/algorithm/sort.hpp>
#include <boost/compute/command_queue.hpp>
#include <boost/compute/container/vector.hpp>

#include "engine/core/mesh/Mesh.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

using Pimpl = PoissonBasedMeshReconGPU::Pimpl;

std::vector<cl_ulong> Keys(std::size_t n) {
  std::mt19937_64 random(11);
  std::vector<cl_ulong> keys(n);
  for (auto& k : keys) k = random();
  return keys;
}

Pimpl& Device() {
  static const bool admitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;
  (void)admitted;
  static auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  if (!p.initialized) p.initializeOpenCL();
  return p;
}

void SortKeysOnDevice(benchmark::State& state) {
  Pimpl& p = Device();
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto keys = Keys(n);
  for (auto _ : state) {
    state.PauseTiming();
    cl::Buffer buffer(p.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, n * 8, const_cast<cl_ulong*>(keys.data()));
    state.ResumeTiming();
    p.sortKeys(buffer, n, 64);
    p.queue.finish();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(SortKeysOnDevice)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void SortKeysBoostCompute(benchmark::State& state) {
  Pimpl& p = Device();
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto keys = Keys(n);
  boost::compute::command_queue queue(p.algorithmQueue());
  for (auto _ : state) {
    state.PauseTiming();
    boost::compute::vector<cl_ulong> device(keys.begin(), keys.end(), queue);
    state.ResumeTiming();
    boost::compute::sort(device.begin(), device.end(), queue);
    queue.finish();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(SortKeysBoostCompute)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void SortKeysHost(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto keys = Keys(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = keys;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(SortKeysHost)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both 2047 x 2047 tables of depth 10.
void InnerProductTablesDepth10(benchmark::State& state) {
  Pimpl& p = Device();
  p.maxDepth = 10;
  p.leafSize = 0.05f;
  for (auto _ : state) p.computeLUTInnerProduct();
  p.ReleaseRunBuffers();
}
BENCHMARK(InnerProductTablesDepth10)->Unit(benchmark::kMillisecond)->UseRealTime();


// Samples on a sphere of radius 10 at leaf 0.1 (depth 8), as a scan's surface would be.
MeshingPoints SpherePoints(std::size_t n) {
  MeshingPoints points;
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (std::size_t i = 0; i < n; ++i) {
    float v[3] = {normal(random), normal(random), normal(random)};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    points.points.insert(points.points.end(), {10 * v[0] / len, 10 * v[1] / len, 10 * v[2] / len, v[0] / len,
                                               v[1] / len, v[2] / len});
    points.colors.insert(points.colors.end(), {128, 128, 128});
    points.weights.push_back(1.0f);
  }
  return points;
}

void ReportDepths(benchmark::State& state, const Pimpl& p) {
  for (int d = 0; d <= p.maxDepth; ++d)
    state.counters["nodes_d" + std::to_string(d)] = static_cast<double>(p.depth2NodeNum[d]);
}

// Blocks, nonzeros and conjugate-gradient steps of each solved depth.
void ReportSolve(benchmark::State& state, const Pimpl& p) {
  for (std::size_t d = 1; d < p.solveStats.size(); ++d) {
    const auto& s = p.solveStats[d];
    const std::string at = "_d" + std::to_string(d);
    state.counters["blocks" + at] = static_cast<double>(s.blocks);
    state.counters["nnz" + at] = static_cast<double>(s.nnz);
    state.counters["cg" + at] = static_cast<double>(s.iterations);
  }
}

// Every depth of the node arrays, from the sorted sample keys.
void BuildOctree(benchmark::State& state) {
  Device();  // admits the CPU runtime
  const MeshingPoints points = SpherePoints(static_cast<std::size_t>(state.range(0)));
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  for (auto _ : state) {
    state.PauseTiming();
    p.ReleaseRunBuffers();
    p.RunStages(points, 0.1f, Pimpl::Stage::SampleKeys);
    state.ResumeTiming();
    p.buildOctree();
  }
  ReportDepths(state, p);
  p.ReleaseRunBuffers();
}
BENCHMARK(BuildOctree)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Splat, upward sums, six smoothing passes and the right-hand side.
void ComputeDivergence(benchmark::State& state) {
  Device();  // admits the CPU runtime
  const MeshingPoints points = SpherePoints(static_cast<std::size_t>(state.range(0)));
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  p.RunStages(points, 0.1f, Pimpl::Stage::WeightedSamples);
  for (auto _ : state) p.computeDivergence();
  ReportDepths(state, p);
  p.ReleaseRunBuffers();
}
BENCHMARK(ComputeDivergence)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();


// The coarse-to-fine solve of a sphere of radius 10: one block per depth, or slabs of
// at most 200,000 nodes (range 1).
void SolvePoisson(benchmark::State& state) {
  Device();
  const MeshingPoints points = SpherePoints(1 << 20);
  const float leaf = state.range(0) == 0 ? 0.1f : 0.07f;
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  if (state.range(1) != 0) p.blockNodeLimit = 200000;
  for (auto _ : state) {
    state.PauseTiming();
    p.ReleaseRunBuffers();
    p.RunStages(points, leaf, Pimpl::Stage::Divergence);
    state.ResumeTiming();
    p.solvePoisson();
  }
  ReportDepths(state, p);
  ReportSolve(state, p);
  p.ReleaseRunBuffers();
}
BENCHMARK(SolvePoisson)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident-set peak of the process since the last reset, in MiB (the CPU runtime's
// device buffers are host memory, so this covers both reconstructions).
void ResetPeakResident() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double PeakResidentMegabytes() {
  double peak = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf", &peak) == 1) break;
    std::fclose(f);
  }
  return peak / 1024.0;
}

float LeafOf(std::int64_t code) { return code == 0 ? 0.1f : 0.07f; }

// Marching cubes, trimming and colour after the corners and edges are numbered
// (range 0: thousands of samples, range 1: leaf 0.1 or 0.07).
void ExtractSurface(benchmark::State& state) {
  Device();
  const MeshingPoints points = SpherePoints(static_cast<std::size_t>(state.range(0)) * 1000);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  Mesh mesh;
  for (auto _ : state) {
    state.PauseTiming();
    p.ReleaseRunBuffers();
    p.RunStages(points, LeafOf(state.range(1)), Pimpl::Stage::CornersEdges);
    state.ResumeTiming();
    p.extractIsoSurface(mesh);
  }
  state.counters["corners"] = p.nbVertices;
  state.counters["edges"] = p.nbEdges;
  state.counters["triangles"] = mesh.GetFaceCount();
  p.ReleaseRunBuffers();
}
BENCHMARK(ExtractSurface)->Args({500, 0})->Args({2000, 0})->Args({500, 1})->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole GPU reconstruction beside the CPU one (range 2: 0 GPU, 1 CPU) on the same
// samples, the CPU one with as many threads as the CPU runtime has compute units.
void Reconstruct(benchmark::State& state) {
  Pimpl& device = Device();
  const MeshingPoints points = SpherePoints(static_cast<std::size_t>(state.range(0)) * 1000);
  const float leaf = LeafOf(state.range(1));
  const int threads = static_cast<int>(device.device.getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
  Mesh mesh;
  ResetPeakResident();
  for (auto _ : state) {
    mesh.Clear();
    const bool ok = state.range(2) == 0
                        ? CreatePoissonGPU()->Run(points, leaf, mesh) == 1
                        : poisson::PoissonMeshReconCPU(&threads, points, leaf, mesh, nullptr, leaf);
    if (!ok) state.SkipWithError("reconstruction failed");
  }
  state.counters["peak_MiB"] = PeakResidentMegabytes();
  state.counters["triangles"] = mesh.GetFaceCount();
  state.counters["threads"] = threads;
}
BENCHMARK(Reconstruct)
    ->ArgsProduct({{500, 2000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace quarra

BENCHMARK_MAIN();
