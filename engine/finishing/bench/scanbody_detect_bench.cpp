// Scan-body detection on a jaw-sized mesh: a 300,000-vertex arch band with two scan
// bodies. One benchmark for the whole detection and one per search step (each step
// starts from the state the steps before it left).
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "engine/finishing/scanbody/ScanBodyDetector.h"

namespace {

using quarra::Mesh;
using quarra::ScanBodyDetector;
using quarra::ScanBodyFinder;

constexpr float kPi = 3.14159265f;

void AddGrid(std::vector<float>& v, std::vector<std::int32_t>& f, int nu, int nv, bool wrap,
             const auto& position) {
  const auto base = static_cast<std::int32_t>(v.size() / 3);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const auto p = position(i, j);
      v.insert(v.end(), {p[0], p[1], p[2]});
    }
  for (int j = 0; j + 1 < nv; ++j)
    for (int i = 0; i < (wrap ? nu : nu - 1); ++i) {
      const std::int32_t a = base + j * nu + i, b = base + j * nu + (i + 1) % nu;
      f.insert(f.end(), {a, b, b + nu, a, b + nu, a + nu});
    }
}

// A horseshoe band of radius 20 and width 10 with a gentle relief, and two upright
// cylinders of radius 2.5 and height 8 standing on it.
Mesh Jaw() {
  std::vector<float> v;
  std::vector<std::int32_t> f;
  const int along = 1370, across = 219;  // 300,030 vertices
  AddGrid(v, f, along, across, false, [&](int i, int j) {
    // Across runs inwards, so the band faces +z.
    const float t = kPi * i / (along - 1), w = 5.0f - 10.0f * j / (across - 1);
    const float r = 20.0f + w;
    return std::array<float, 3>{r * std::cos(t), r * std::sin(t), 0.4f * std::sin(3 * t) * std::cos(w)};
  });
  for (const float t : {kPi / 3, 2 * kPi / 3}) {
    const float cx = 20.0f * std::cos(t), cy = 20.0f * std::sin(t);
    AddGrid(v, f, 157, 81, true, [&](int k, int j) {
      const float a = 2 * kPi * k / 157;
      return std::array<float, 3>{cx + 2.5f * std::cos(a), cy + 2.5f * std::sin(a), 0.1f * j};
    });
  }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  mesh.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  return mesh;
}

const Mesh& JawMesh() {
  static const Mesh mesh = Jaw();
  return mesh;
}

// The search steps' findings go to standard output; keep them out of the timings' report.
struct QuietOutput {
  QuietOutput() : old(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietOutput() { std::cout.rdbuf(old); }
  std::ostringstream sink;
  std::streambuf* old;
};

void BM_Detect(benchmark::State& state) {
  QuietOutput quiet;
  for (auto _ : state) {
    ScanBodyDetector detector(JawMesh());
    detector.Detect();
    std::vector<std::int32_t> flags;
    detector.LabelMeshVertices(flags);
    benchmark::DoNotOptimize(flags.data());
  }
}
BENCHMARK(BM_Detect)->Unit(benchmark::kMillisecond)->Iterations(2);

// The finder state after each step, for starting the next one.
struct Stages {
  Stages() : detector(JawMesh()) {
    QuietOutput quiet;
    ScanBodyFinder& f = detector.Finder();
    const auto& s = detector.Samples();
    float b[6] = {-100, 100, -100, 100, -100, 100};
    for (const auto& p : s.points) {
      b[0] = std::max(b[0], p.x), b[1] = std::min(b[1], p.x);
      b[2] = std::max(b[2], p.y), b[3] = std::min(b[3], p.y);
      b[4] = std::max(b[4], p.z), b[5] = std::min(b[5], p.z);
    }
    f.SetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    f.ClassifyPoints(70, 2, 160, 5, 160, 4);
    classified = f.Labels();
    f.FitCylindersOnGrid(7, 7);
    fitted = f.Labels();
    cylinders = f.Cylinders();
    f.SelectScanBodies();
    positions = f.ScanBodyPositions();
  }
  void Restore(const std::vector<std::int32_t>& labels, bool withCylinders, bool withPositions) {
    ScanBodyFinder& f = detector.Finder();
    f.Labels() = labels;
    f.Cylinders() = withCylinders ? cylinders : std::vector<pcl::ModelCoefficients>{};
    f.ScanBodyPositions() = withPositions ? positions : std::vector<std::pair<float, float>>{};
  }
  ScanBodyDetector detector;
  std::vector<std::int32_t> classified, fitted;
  std::vector<pcl::ModelCoefficients> cylinders;
  std::vector<std::pair<float, float>> positions;
};

Stages& JawStages() {
  static Stages stages;
  return stages;
}

void BM_ClassifyPoints(benchmark::State& state) {
  Stages& s = JawStages();
  for (auto _ : state) s.detector.Finder().ClassifyPoints(70, 2, 160, 5, 160, 4);
  state.counters["samples"] = static_cast<double>(s.detector.Samples().size());
}
BENCHMARK(BM_ClassifyPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FitCylindersOnGrid(benchmark::State& state) {
  Stages& s = JawStages();
  for (auto _ : state) {
    s.Restore(s.classified, false, false);
    s.detector.Finder().FitCylindersOnGrid(7, 7);
  }
  state.counters["cylinders"] = static_cast<double>(s.detector.Finder().Cylinders().size());
}
BENCHMARK(BM_FitCylindersOnGrid)->Unit(benchmark::kMillisecond)->Iterations(2);

// Includes the full-bounds one-unit window search of SearchRemainingScanBodies.
void BM_SelectScanBodies(benchmark::State& state) {
  Stages& s = JawStages();
  QuietOutput quiet;
  for (auto _ : state) {
    s.Restore(s.fitted, true, false);
    s.detector.Finder().SelectScanBodies();
  }
  state.counters["positions"] = static_cast<double>(s.detector.Finder().ScanBodyPositions().size());
}
BENCHMARK(BM_SelectScanBodies)->Unit(benchmark::kMillisecond)->Iterations(2);

// Includes the pair test over each cylinder's surface samples.
void BM_MarkScanBodies(benchmark::State& state) {
  Stages& s = JawStages();
  for (auto _ : state) {
    s.Restore(s.fitted, true, true);
    s.detector.Finder().MarkCylinderScanBodies();
    s.detector.Finder().MarkSharpScanBodies();
  }
}
BENCHMARK(BM_MarkScanBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
