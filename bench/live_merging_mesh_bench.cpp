// The live merging mesh: one frame's point changes into the blocks, one block's
// refresh, and the merged surface of a scanned catalog beside VTK's flying edges on a
// dense volume of the same extent and voxel size.
#include <benchmark/benchmark.h>

#include <vtkFlyingEdges3D.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <vector>

#include "engine/registration/livemesh/RealTimeMergingMesh.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace {

using quarra::Mesh;
using quarra::Point;
using quarra::RealTimeMergingMesh;
using quarra::RtsMergingCatalogsParameters;
using quarra::ViewPointChange;

constexpr float kRadius = 8.0f;

// Oriented points on a sphere around the origin (eight blocks meet there), about
// `spacing` apart, as changes of view 1.
std::vector<ViewPointChange> SphereChanges(float spacing, float radius = kRadius) {
  return quarra::testing::PointInserts(quarra::testing::SpherePoints({0, 0, 0}, radius, spacing, {180, 170, 160}));
}

// About 10,000 changes: a frame's worth.
void BM_ApplyChangesOfOneFrame(benchmark::State& state) {
  const auto frame = SphereChanges(0.28f);
  for (auto _ : state) {
    state.PauseTiming();
    RealTimeMergingMesh mesh{RtsMergingCatalogsParameters{}};
    state.ResumeTiming();
    mesh.ApplyChanges(frame.data(), static_cast<std::int32_t>(frame.size()));
    benchmark::DoNotOptimize(mesh.ActiveBlockCount());
  }
  state.counters["changes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_ApplyChangesOfOneFrame)->Unit(benchmark::kMillisecond);

// One block with a fresh frame's points: integration, extraction and clean-up.
void BM_RefreshSurfaceOfOneBlock(benchmark::State& state) {
  const auto frame = SphereChanges(0.1f, 4.0f);
  std::vector<ViewPointChange> inside;
  for (ViewPointChange c : frame) {
    c.value.x += 5.0f, c.value.y += 5.0f, c.value.z += 5.0f;  // within block [0, 10)^3
    inside.push_back(c);
  }
  for (auto _ : state) {
    state.PauseTiming();
    RealTimeMergingMesh mesh{RtsMergingCatalogsParameters{}};
    mesh.ApplyChanges(inside.data(), static_cast<std::int32_t>(inside.size()));
    Mesh out;
    state.ResumeTiming();
    benchmark::DoNotOptimize(mesh.RefreshSurface(out));
  }
  state.counters["points"] = static_cast<double>(inside.size());
}
BENCHMARK(BM_RefreshSurfaceOfOneBlock)->Unit(benchmark::kMillisecond);

void BM_ExtractSurfaceOfAScannedCatalog(benchmark::State& state) {
  const auto scan = SphereChanges(0.1f);
  RealTimeMergingMesh mesh{RtsMergingCatalogsParameters{}};
  mesh.ApplyChanges(scan.data(), static_cast<std::int32_t>(scan.size()));
  Mesh block;
  while (mesh.RefreshSurface(block) >= 0) {
  }
  std::int64_t vertices = 0;
  for (auto _ : state) {
    Mesh out;
    mesh.ExtractSurface(out, true);
    vertices = out.GetVertexCount();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ExtractSurfaceOfAScannedCatalog)->Unit(benchmark::kMillisecond);

// The same sphere as a dense signed-distance volume of 0.2 voxels over the blocks the
// scan touches (20 mm a side), through VTK's flying edges.
void BM_FlyingEdgesOnTheDenseVolume(benchmark::State& state) {
  const int n = 101;
  const float voxel = 0.2f, origin = -10.0f;
  vtkNew<vtkImageData> image;
  image->SetDimensions(n, n, n);
  image->SetSpacing(voxel, voxel, voxel);
  image->SetOrigin(origin, origin, origin);
  vtkNew<vtkFloatArray> values;
  values->SetNumberOfValues(static_cast<vtkIdType>(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float p[3] = {origin + voxel * x, origin + voxel * y, origin + voxel * z};
        values->SetValue((static_cast<vtkIdType>(z) * n + y) * n + x, std::hypot(p[0], p[1], p[2]) - kRadius);
      }
  image->GetPointData()->SetScalars(values);
  vtkIdType vertices = 0;
  for (auto _ : state) {
    vtkNew<vtkFlyingEdges3D> edges;
    edges->SetInputData(image);
    edges->SetValue(0, 0.0);
    edges->ComputeNormalsOff();
    edges->Update();
    vertices = edges->GetOutput()->GetNumberOfPoints();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_FlyingEdgesOnTheDenseVolume)->Unit(benchmark::kMillisecond);

}  // namespace
