// The GPU reconstruction's key sort and inner-product tables. Here the OpenCL device is
// the CPU runtime admitted by ODONTEX_OPENCL_ADMIT_CPU: it runs on the same cores as the
// host sort, so the figures compare code paths, not a GPU against the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <boost/compute/algorithm/sort.hpp>
#include <boost/compute/command_queue.hpp>
#include <boost/compute/container/vector.hpp>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"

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

}  // namespace
}  // namespace quarra

BENCHMARK_MAIN();
