/*
 * Times the fusion of one synthetic point batch into an OccGrid block and the extraction of its
 * surface, with VTK's marching cubes as the yardstick. The benchmarks start from the same points
 * and the same block setup. For the comparison the filled grid is expanded into a dense image,
 * which VTK then meshes at level zero. The grid must therefore be integrated before the dense
 * image is made from it.
 */
#include <benchmark/benchmark.h>

#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/OccGrid.h"

namespace {

constexpr int kVoxels = 51;  // a live-surface block: 50 cells of 0.2 and the overlap
constexpr float kVoxel = 0.2f;

// About 10,000 oriented points on a cap of a sphere, as one depth image sees it.
std::vector<quarra::Point> FrameBatch() {
  std::vector<quarra::Point> points;
  const float cx = 5.0f, cy = 5.0f, cz = 1.0f, r = 6.0f;
  for (int j = 0; j < 100; ++j) {
    for (int i = 0; i < 100; ++i) {
      const float x = 1.0f + 0.08f * i, y = 1.0f + 0.08f * j;
      // The offsets from the centre stay within -4 to 3.92, so the root never sees a negative
      // number: the first corner gives 36 - 16 - 16 = 4 and dz = 2.
      const float dz = std::sqrt(r * r - (x - cx) * (x - cx) - (y - cy) * (y - cy));
      // Dividing the vector from the centre by the radius gives an outward normal of unit length.
      const float n[3] = {(x - cx) / r, (y - cy) / r, dz / r};
      points.emplace_back(x, y, cz + dz, n[0], n[1], n[2], 180, 170, 160, 1.0f, -1);
    }
  }
  return points;
}

void InitBlock(quarra::OccGrid& grid) {
  grid.Initialize({kVoxels, kVoxels, kVoxels}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, 10.0f);
  grid.SetParameters(0.34642f, 0.25f, 0.075f, 0.8f, 0);
  grid.Reset();
}

void BM_Integrate(benchmark::State& state) {
  const auto batch = FrameBatch();
  quarra::OccGrid grid;
  InitBlock(grid);
  // The batch goes into the same grid every time, so all passes after the first meet cells that
  // already hold it.
  for (auto _ : state) grid.Integrate(batch.data(), static_cast<std::int32_t>(batch.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_Integrate)->Unit(benchmark::kMillisecond);

// The same block as a dense volume of value averages; unobserved voxels count as
// outside, so the peer also closes the back of the band.
vtkNew<vtkImageData> DenseVolume(const quarra::OccGrid& grid) {
  vtkNew<vtkImageData> image;
  image->SetDimensions(kVoxels, kVoxels, kVoxels);
  image->SetSpacing(kVoxel, kVoxel, kVoxel);
  vtkNew<vtkFloatArray> values;
  values->SetNumberOfValues(static_cast<vtkIdType>(kVoxels) * kVoxels * kVoxels);
  for (int y = 0; y < kVoxels; ++y) {
    for (int x = 0; x < kVoxels; ++x) {
      // A column is stored as runs of equal voxels and z carries on from run to run: lengths 20, 3
      // and 28 fill z 0 to 19, 20 to 22 and 23 to 50. The lengths must add up to kVoxels, because
      // SetNumberOfValues leaves the array unfilled.
      int z = 0;
      for (const quarra::ScanCell& c : grid.Column(x, y).Cells()) {
        const float v = c.weight >= quarra::OccGridBase::kMinWeight ? c.ValueAverage() : 2023.0f;
        for (std::uint32_t k = 0; k < c.length; ++k, ++z)
          values->SetValue((static_cast<vtkIdType>(z) * kVoxels + y) * kVoxels + x, v);
      }
    }
  }
  image->GetPointData()->SetScalars(values);
  return image;
}

double VtkSeconds(vtkImageData* image, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    // A new filter for each run, because a VTK filter whose input and settings are unchanged does
    // no work on a second Update.
    vtkNew<vtkMarchingCubes> mc;
    mc->SetInputData(image);
    mc->SetValue(0, 0.0);
    mc->ComputeNormalsOff();
    mc->ComputeGradientsOff();
    mc->Update();
    benchmark::DoNotOptimize(mc->GetOutput()->GetNumberOfCells());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_ExtractSurface(benchmark::State& state) {
  const auto batch = FrameBatch();
  quarra::OccGrid grid;
  InitBlock(grid);
  grid.Integrate(batch.data(), static_cast<std::int32_t>(batch.size()));
  auto image = DenseVolume(grid);
  // Measured once before the loop, as the mean of 20 runs, so VTK's time stays out of the
  // benchmark's own figure.
  const double vtk = VtkSeconds(image, 20);
  quarra::Mesh mesh;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    grid.Integrate(nullptr, 0);  // drops the cached surface: every extraction walks again
    grid.ExtractSurface(mesh);
    benchmark::DoNotOptimize(mesh.GetFaceCount());
  }
  // Mean wall time of an iteration, which includes the empty Integrate call that forces the new
  // walk.
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["triangles"] = mesh.GetFaceCount();
  state.counters["vtk_over_ours"] = vtk / ours;  // > 1: faster than the dense peer
}
BENCHMARK(BM_ExtractSurface)->Unit(benchmark::kMillisecond);

void BM_VtkMarchingCubes(benchmark::State& state) {
  const auto batch = FrameBatch();
  quarra::OccGrid grid;
  InitBlock(grid);
  grid.Integrate(batch.data(), static_cast<std::int32_t>(batch.size()));
  auto image = DenseVolume(grid);
  for (auto _ : state) benchmark::DoNotOptimize(VtkSeconds(image, 1));
}
BENCHMARK(BM_VtkMarchingCubes)->Unit(benchmark::kMillisecond);

}  // namespace
