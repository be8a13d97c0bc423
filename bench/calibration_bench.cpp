/*
 * Times the Triangulate and Project calls of a calibration with made-up values and fails a
 * benchmark whose timed loop touches the heap. The replaced operator new adds to one global
 * counter, which each benchmark reads before and after its loop. The calibration is built before
 * the first reading, so its own allocations do not count.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/calibration/CalibrationParameters.h"

namespace {
std::atomic<long> gAllocations{0};
}

// Counts every heap allocation of this program. The replacements pair malloc with
// free on purpose; g++ cannot see that through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhausted memory here, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

quarra::CalibrationParameters MakeCalibration() {
  quarra::CalibrationParameters calibration;
  auto& lut = calibration.Model().lut;
  // Cycles through -5 to 5: entry 0 is -5, entry 10 is 5 and entry 11 is -5 again.
  for (std::size_t i = 0; i < lut.values.size(); ++i) lut.values[i] = static_cast<float>(i % 11) - 5.0f;
  calibration.Model().theta = 0.02f;
  calibration.SelectResolution(544, 240);
  calibration.Refresh();
  return calibration;
}

void BM_Triangulate(benchmark::State& state) {
  const auto calibration = MakeCalibration();
  float column = 0.0f;
  quarra::Point3f point;
  const long before = gAllocations.load();
  for (auto _ : state) {
    calibration.Triangulate(column, 120.0f, 100.0f, point);
    benchmark::DoNotOptimize(point);
    // Walks the columns 0 to 540 and wraps, so successive calls get different input.
    column = column < 540.0f ? column + 1.0f : 0.0f;
  }
  if (gAllocations.load() != before) state.SkipWithError("Triangulate allocated in its warm loop");
}
BENCHMARK(BM_Triangulate);

void BM_Project(benchmark::State& state) {
  const auto calibration = MakeCalibration();
  quarra::Point3f point;
  calibration.Triangulate(300.0f, 120.0f, 100.0f, point);
  float column, row, code;
  const long before = gAllocations.load();
  for (auto _ : state) {
    calibration.Project(point, column, row, code);
    benchmark::DoNotOptimize(column);
    benchmark::DoNotOptimize(row);
    benchmark::DoNotOptimize(code);
    point.x += 1e-4f;
  }
  if (gAllocations.load() != before) state.SkipWithError("Project allocated in its warm loop");
}
BENCHMARK(BM_Project);

}  // namespace
