// Core containers against plain alternatives: Matrix4x4 products and inverses on both
// paths against Eigen's Matrix4f, Mesh::Transform against an Eigen loop, and the
// image-block recycler against the library heap. After the run the ratios
// (ours / reference, below 1 is faster) are printed.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/mesh/Mesh.h"
#include "platform/Heap.h"
#include "platform/Os.h"

namespace {

using quarra::Matrix4x4;
namespace mk = quarra::matrix_kernels;

// The nudge to (0, 0) takes the matrix off a pure rotation and translation.
Matrix4x4 SomeMatrix() {
  Matrix4x4 m;
  m.Rotate(33, 1, 2, 3);
  m.Translate(4, 5, 6);
  m(0, 0) += 0.25f;
  return m;
}

void BM_MultiplyAvx(benchmark::State& state) {
  Matrix4x4 a = SomeMatrix(), b = SomeMatrix(), out;
  for (auto _ : state) {
    mk::MultiplyAvx(a.Data(), b.Data(), out.Data());
    benchmark::DoNotOptimize(out);
    // Makes the compiler assume that memory has changed, so the product of unchanging inputs
    // cannot be moved out of the loop.
    benchmark::ClobberMemory();
  }
}
void BM_MultiplyScalar(benchmark::State& state) {
  Matrix4x4 a = SomeMatrix(), b = SomeMatrix(), out;
  for (auto _ : state) {
    mk::MultiplyScalar(a.Data(), b.Data(), out.Data());
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
void BM_MultiplyEigen(benchmark::State& state) {
  // RowMajor makes Eigen read the 16 floats in the layout of Data(). The constructors copy them,
  // so the temporary matrices may die at the end of the line.
  Eigen::Matrix<float, 4, 4, Eigen::RowMajor> a(SomeMatrix().Data()), b(SomeMatrix().Data()), out;
  for (auto _ : state) {
    // noalias lets Eigen write straight into out without a temporary, which is valid because out
    // is neither a nor b.
    out.noalias() = a * b;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
void BM_InvertAvx(benchmark::State& state) {
  const Matrix4x4 a = SomeMatrix();
  for (auto _ : state) {
    // The kernel inverts in place. Without a fresh copy the loop would feed each result back into
    // the next pass; the copy is timed too.
    Matrix4x4 m = a;
    mk::InvertAvx(m.Data());
    benchmark::DoNotOptimize(m);
  }
}
void BM_InvertScalar(benchmark::State& state) {
  const Matrix4x4 a = SomeMatrix();
  for (auto _ : state) {
    Matrix4x4 m = a;
    mk::InvertScalar(m.Data());
    benchmark::DoNotOptimize(m);
  }
}
void BM_InvertEigen(benchmark::State& state) {
  // Reads the row-major values through a map and stores them in Eigen's default column-major order
  // before the temporary matrix dies.
  const Eigen::Matrix4f a = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(
      SomeMatrix().Data());
  for (auto _ : state) {
    Eigen::Matrix4f m = a.inverse();
    benchmark::DoNotOptimize(m);
  }
}

constexpr int kVertices = 500000;

void BM_MeshTransform(benchmark::State& state) {
  std::vector<float> v(3 * kVertices);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-10, 10);
  for (float& x : v) x = u(rng);
  quarra::Mesh mesh;
  mesh.SetVertices(kVertices, v.data());
  // Done ahead of the loop, so that building normals is not timed.
  mesh.EnsureNormals();
  const Matrix4x4 m = SomeMatrix();
  for (auto _ : state) {
    mesh.Transform(m);
    benchmark::ClobberMemory();
  }
}
void BM_EigenTransform(benchmark::State& state) {
  std::vector<float> v(3 * kVertices), n(3 * kVertices, 0.0f);
  // The same seed and range as in BM_MeshTransform, so both sides start from the same vertices.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-10, 10);
  for (float& x : v) x = u(rng);
  Eigen::Map<Eigen::Matrix3Xf> points(v.data(), 3, kVertices), normals(n.data(), 3, kVertices);
  Eigen::Affine3f t;
  t.matrix() = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(SomeMatrix().Data());
  for (auto _ : state) {
    points = t * points;
    normals = t.linear() * normals;
    benchmark::ClobberMemory();
  }
}

// Three bytes for each of 1280 by 1024 pixels, 3,932,160 in all.
constexpr std::size_t kCameraBytes = 1280 * 1024 * 3;

void BM_ManagerBlock(benchmark::State& state) {
  auto& mm = quarra::MemoryManager::Instance();
  for (auto _ : state) {
    void* block = mm.Allocate(kCameraBytes);
    benchmark::DoNotOptimize(block);
    // Release is told the size again, so it must be the size that was passed to Allocate.
    mm.Release(block, kCameraBytes);
  }
  // Stays outside the timed loop, so its cost is not in the result.
  mm.ReleaseFreeMemory();
}
void BM_HeapBlock(benchmark::State& state) {
  for (auto _ : state) {
    void* block = odx::heap::Alloc(kCameraBytes);
    benchmark::DoNotOptimize(block);
    odx::heap::Free(block);
  }
}

BENCHMARK(BM_MultiplyAvx);
BENCHMARK(BM_MultiplyScalar);
BENCHMARK(BM_MultiplyEigen);
BENCHMARK(BM_InvertAvx);
BENCHMARK(BM_InvertScalar);
BENCHMARK(BM_InvertEigen);
// UseRealTime also appends "/real_time" to the reported name, and RatioReporter::Finalize looks
// the pair up under that longer name.
BENCHMARK(BM_MeshTransform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EigenTransform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ManagerBlock);
BENCHMARK(BM_HeapBlock);

// Console output plus the ratios of each pair at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The adjusted time is in the benchmark's own unit, so the two sides of a pair must be
    // registered with the same Unit for their ratio to mean anything. A later run of the same name
    // replaces the earlier one.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Runs after the last benchmark, when times_ holds both sides of each pair that ran.
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* pairs[][2] = {{"BM_MultiplyAvx", "BM_MultiplyEigen"},
                              {"BM_MultiplyScalar", "BM_MultiplyEigen"},
                              {"BM_InvertAvx", "BM_InvertEigen"},
                              {"BM_InvertScalar", "BM_InvertEigen"},
                              {"BM_MeshTransform/real_time", "BM_EigenTransform/real_time"},
                              {"BM_ManagerBlock", "BM_HeapBlock"}};
    std::printf("\nratio (ours / reference)\n");
    for (const auto& p : pairs) {
      auto a = times_.find(p[0]), b = times_.find(p[1]);
      // A pair is left out when a filter skipped one side or the reference time is zero. With 20
      // ns for ours and 50 ns for the reference the line shows 0.40.
      if (a != times_.end() && b != times_.end() && b->second > 0)
        std::printf("  %-28s / %-28s %6.2f\n", p[0], p[1], a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  os::DetectCpuFeatures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
