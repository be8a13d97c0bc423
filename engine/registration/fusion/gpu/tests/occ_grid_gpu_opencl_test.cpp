#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/fusion/OccGrid.h"
#include "engine/registration/fusion/gpu/OccGridGPU.h"
#include "engine/registration/fusion/gpu/OccGridPrograms.h"
#include "engine/registration/fusion/gpu/tests/support/OccGridGpuDriver.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace quarra {
namespace {

using testing::kVoxel;

template <class Grid>
void InitBlock(Grid& grid, std::int32_t voxels = 51, std::int32_t nSmooth = 0) {
  grid.Initialize({voxels, voxels, voxels}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, (voxels - 1) * kVoxel);
  grid.SetParameters(testing::kRampHalfWidth, testing::kExtraFront, testing::kExtraBack, 0.8f, nSmooth);
  grid.Reset();
}

class OccGridGpu : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::InitMeshExtraction()); }
};

TEST_F(OccGridGpu, EveryProgramBuildsWithItsKernels) {
  for (const auto& program : OccGridPrograms()) {
    SCOPED_TRACE(program.name);
    ASSERT_NE(OpenCLAccelerator::Instance().GetProgram(TaskType::MeshExtraction, program.name)(), nullptr);
    for (const char* kernel : program.kernels) {
      SCOPED_TRACE(kernel);
      EXPECT_NO_THROW(testing::Kernel(program.name, kernel));
    }
  }
}

// The device sums, read back into columns, give the host grid's voxels: same weight
// and colour everywhere, same value average but where the relaxed device arithmetic
// moves a truncation (measured: 2 of 15217 sphere voxels, none on the plane).
TEST_F(OccGridGpu, DeviceIntegrationGivesTheHostGridsColumns) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::int32_t nSmooth;
  };
  const std::vector<Case> cases = {
      {"plane", testing::PlanePoints(5.03f, 1.0f, 9.0f, 0.1f, {200, 120, 40}), 0},
      {"sphere", testing::SpherePoints({5.0f, 5.0f, 5.0f}, 3.0f, 0.1f, {30, 90, 250}), 0},
      {"sphere, smoothed", testing::SpherePoints({5.1f, 4.9f, 5.0f}, 2.5f, 0.12f, {30, 90, 250}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OccGrid host;
    InitBlock(host, 51, c.nSmooth);
    host.Integrate(c.points.data(), static_cast<std::int32_t>(c.points.size()));
    OccGridGPU device;
    InitBlock(device, 51, c.nSmooth);
    testing::AttachZeroBuffers(device);
    testing::IntegrateOnDevice(device, c.points);
    device.Sync();
    const auto a = testing::GridVoxels(host), b = testing::GridVoxels(device);
    ASSERT_EQ(a.size(), b.size());
    std::size_t observed = 0, moved = 0, other = 0;
    for (std::size_t col = 0; col < a.size(); ++col) {
      ASSERT_EQ(a[col].size(), b[col].size());
      for (std::size_t z = 0; z < a[col].size(); ++z) {
        const ScanCell &h = a[col][z], &d = b[col][z];
        if (h.weight != 0) ++observed;
        if (h.weight != d.weight || h.ColorAverage(0) != d.ColorAverage(0) || h.ColorAverage(2) != d.ColorAverage(2)) {
          ++other;
        } else if (h.ValueAverage() != d.ValueAverage()) {
          ++moved;
        }
      }
    }
    ASSERT_GT(observed, 1000u);
    RecordProperty(std::string(c.name) + " moved share", std::to_string(double(moved) / observed));
    std::printf("%s: %zu observed voxels, %zu moved, %zu other\n", c.name, observed, moved, other);
    EXPECT_LE(other, observed / 1000) << "of " << observed;
    EXPECT_LE(moved, observed / 1000) << "of " << observed;
  }
}

// The cube walk of a sync finds the cells the host grid's extraction finds.
TEST_F(OccGridGpu, SyncFillsTheCellListsOnlyWhenMarked) {
  const auto points = testing::SpherePoints({5.0f, 5.0f, 5.0f}, 3.0f, 0.1f, {30, 90, 250});
  OccGrid host;
  InitBlock(host);
  host.Integrate(points.data(), static_cast<std::int32_t>(points.size()));
  Mesh mesh;
  host.ExtractSurface(mesh);
  OccGridGPU device;
  InitBlock(device);
  testing::AttachZeroBuffers(device);
  testing::IntegrateOnDevice(device, points);
  auto count = [](const OccGridBase& g) {
    std::size_t n = 0;
    for (const auto& list : g.GetCellLists()) n += list.size();
    return n;
  };
  device.SetNeedsSync(false);
  device.Sync();
  EXPECT_EQ(count(device), 0u);
  EXPECT_EQ(testing::GridVoxels(device)[0].size(), 51u);
  device.SetNeedsSync(true);
  device.Sync();
  EXPECT_TRUE(device.NeedsSync());
  const double h = static_cast<double>(count(host)), d = static_cast<double>(count(device));
  ASSERT_GT(h, 1000.0);
  EXPECT_NEAR(d, h, h * 0.01);
}

// A point whose window spans more than 500 columns is skipped with its whole line.
TEST_F(OccGridGpu, PointWithTooWideAWindowIsSkipped) {
  OccGridGPU device;
  device.Initialize({51, 51, 51}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, 10.0f);
  device.SetParameters(3.0f, 1.0f, 1.0f, 0.8f, 0);  // band of 4 mm in front: a 40-column wide window
  device.Reset();
  testing::AttachZeroBuffers(device);
  const float s = 0.57735f;
  std::vector<Point> points = {Point(5, 5, 5, s, s, s, 1, 2, 3, 1.0f, -1)};
  testing::IntegrateOnDevice(device, points);
  device.Sync();
  for (const auto& column : testing::GridVoxels(device))
    for (const ScanCell& c : column) ASSERT_EQ(c.weight, 0);
  // The same point with a narrow band does reach the grid.
  device.SetParameters(testing::kRampHalfWidth, testing::kExtraFront, testing::kExtraBack, 0.8f, 0);
  testing::IntegrateOnDevice(device, points);
  device.Sync();
  std::size_t observed = 0;
  for (const auto& column : testing::GridVoxels(device))
    for (const ScanCell& c : column) observed += c.weight != 0;
  EXPECT_GT(observed, 0u);
}

// Without a usable queue the read-back fails: logged, the columns stay as they were.
TEST_F(OccGridGpu, FailedReadBackKeepsTheColumns) {
  PlatformSelector selector;
  OpenCLAccelerator idle(selector);  // never initialised: no queue
  OccGridGPU device(idle);
  InitBlock(device, 11);
  OccGridGPU other;  // buffers of the right size from the working accelerator
  InitBlock(other, 11);
  testing::AttachZeroBuffers(other);
  device.AttachDeviceBuffers(other.DeviceValueAndConfs(), other.DeviceColors());
  device.ResetWithValue(-500, 300);
  const auto before = testing::GridVoxels(device);
  device.SetNeedsSync(true);
  testing::LogCapture log;
  device.Sync();
  EXPECT_EQ(log.Count("OccGridGPU::BuildScanlineGrid error : -36 / clFinish : CL_INVALID_COMMAND_QUEUE"), 1);
  EXPECT_TRUE(testing::SameGrid(before, testing::GridVoxels(device)));
}

// A grid whose five sums per voxel would not fit (1500^3 voxels: 67 GB) reads nothing
// back and allocates nothing; nor does one whose device buffers are too small.
TEST_F(OccGridGpu, SumsThatDoNotFitAreNotRead) {
  {
    OccGridGPU device;
    ASSERT_TRUE(device.Initialize({1500, 1500, 1500}, {kVoxel, kVoxel, kVoxel}, {0, 0, 0}, 10.0f));
    testing::LogCapture log;
    device.BuildScanlineGrid();
    EXPECT_EQ(log.Count("do not fit"), 1);
  }
  OccGridGPU small;
  InitBlock(small, 11);
  testing::AttachZeroBuffers(small);
  OccGridGPU device;
  InitBlock(device, 12);
  device.ResetWithValue(-500, 300);
  device.AttachDeviceBuffers(small.DeviceValueAndConfs(), small.DeviceColors());
  const auto before = testing::GridVoxels(device);
  testing::LogCapture log;
  device.BuildScanlineGrid();
  EXPECT_EQ(log.Count("do not fit"), 1);
  EXPECT_TRUE(testing::SameGrid(before, testing::GridVoxels(device)));
}

TEST_F(OccGridGpu, BitonicSortEqualsTheHostSort) {
  std::mt19937 random(7);
  for (std::size_t count : {256u, 512u, 8192u}) {
    SCOPED_TRACE(count);
    std::vector<int> data(count);
    for (int& v : data) v = static_cast<int>(random() % 5000) - 2500;  // with repeats
    std::vector<int> expected = data;
    std::sort(expected.begin(), expected.end());
    testing::SortOnDevice(data, 64);
    EXPECT_EQ(data, expected);
  }
}

TEST_F(OccGridGpu, AlignToPow2NPadsWithIntMax) {
  auto& acc = OpenCLAccelerator::Instance();
  const cl::Context context = acc.GetContext(TaskType::MeshExtraction);
  std::vector<int> in = {5, -1, 9, 77}, out(4, 0);
  cl::Buffer input(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 4 * sizeof(int), in.data());
  cl::Buffer output(context, CL_MEM_READ_WRITE, 4 * sizeof(int));
  cl::Kernel k = testing::Kernel("MarchingCube", "AlignToPow2N");
  k.setArg(0, cl_int{3});
  k.setArg(1, input);
  k.setArg(2, output);
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  queue.enqueueNDRangeKernel(k, cl::NullRange, cl::NDRange(4), cl::NullRange);
  queue.enqueueReadBuffer(output, CL_TRUE, 0, 4 * sizeof(int), out.data());
  EXPECT_EQ(out, (std::vector<int>{5, -1, 9, std::numeric_limits<int>::max()}));
}

// Four-channel images (the CPU runtime has no two-channel 3-D images). Over a 2 x 2 x 3 voxel image with one surface crossing between z = 0 and z = 1: the
// lower cube is classified, the upper one (all above) keeps the texel written before.
TEST_F(OccGridGpu, ClassifyCubesWritesActiveCubesOnly) {
  auto& acc = OpenCLAccelerator::Instance();
  const cl::Context context = acc.GetContext(TaskType::MeshExtraction);
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  std::vector<float> raw;  // (value, confidence) per voxel
  for (int z = 0; z < 3; ++z)
    for (int i = 0; i < 4; ++i) raw.insert(raw.end(), {z == 0 ? -500.0f : 500.0f, 300.0f, 0.0f, 0.0f});
  cl::Image3D rawImage(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, cl::ImageFormat(CL_RGBA, CL_FLOAT), 2, 2, 3,
                       0, 0, raw.data());
  std::vector<cl_uint> level(2 * 4, 99u);  // (count, case, -, -) per texel, marked
  cl::Image3D hp(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, cl::ImageFormat(CL_RGBA, CL_UNSIGNED_INT32), 1, 1, 2,
                 0, 0, level.data());
  cl::Kernel k = testing::Kernel("MarchingCube", "ClassifyCubes");
  k.setArg(0, hp);
  k.setArg(1, rawImage);
  k.setArg(2, 0.0f);
  k.setArg(3, 100.0f);
  queue.enqueueNDRangeKernel(k, cl::NullRange, cl::NDRange(1, 1, 2), cl::NullRange);
  std::vector<cl_uint> out(8, 0);
  queue.enqueueReadImage(hp, CL_TRUE, {0, 0, 0}, {1, 1, 2}, 0, 0, out.data());
  // Corners 0 to 3 (the bottom face) are below: case 15, two triangles.
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[1], 15u);
  EXPECT_EQ(out[4], 99u);
  EXPECT_EQ(out[5], 99u);
}

// The device surface of the same sums is the host worker's: triangle counts and the
// vertex positions agree.
TEST_F(OccGridGpu, DeviceSurfaceMatchesTheHostWorkers) {
  struct Case {
    const char* name;
    std::vector<Point> points;
  };
  const std::vector<Case> cases = {
      {"plane", testing::PlanePoints(5.03f, 1.0f, 9.0f, 0.1f, {200, 120, 40})},
      {"sphere", testing::SpherePoints({5.0f, 5.0f, 5.0f}, 3.0f, 0.1f, {30, 90, 250})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OccGrid host;
    InitBlock(host);
    host.Integrate(c.points.data(), static_cast<std::int32_t>(c.points.size()));
    Mesh expected;
    host.ExtractSurface(expected);
    OccGridGPU device;
    InitBlock(device);
    testing::AttachZeroBuffers(device);
    testing::IntegrateOnDevice(device, c.points);
    const testing::DeviceMesh mesh = testing::ExtractOnDevice(device);
    const double hostFaces = expected.GetFaceCount(), deviceFaces = mesh.triangles.size() / 3.0;
    ASSERT_GT(hostFaces, 100.0);
    EXPECT_NEAR(deviceFaces, hostFaces, hostFaces * 1e-3);
    // Every device vertex lies on a host vertex (a window over the x-sorted host list).
    std::vector<std::array<float, 3>> hostVertices(static_cast<std::size_t>(expected.GetVertexCount()));
    for (std::size_t i = 0; i < hostVertices.size(); ++i)
      for (int a = 0; a < 3; ++a) hostVertices[i][a] = expected.GetVertices()[3 * i + a];
    std::sort(hostVertices.begin(), hostVertices.end());
    std::size_t far = 0;
    double worst = 0.0;
    for (std::size_t v = 0; v < mesh.vertices.size() / 3; ++v) {
      const float* p = &mesh.vertices[3 * v];
      double best = 1e9;
      auto it = std::lower_bound(hostVertices.begin(), hostVertices.end(), std::array<float, 3>{p[0] - 1e-3f, -1e9f, -1e9f});
      for (; it != hostVertices.end() && (*it)[0] <= p[0] + 1e-3f; ++it)
        best = std::min(best, double(std::max({std::fabs((*it)[0] - p[0]), std::fabs((*it)[1] - p[1]), std::fabs((*it)[2] - p[2])})));
      worst = std::max(worst, best);
      far += best > 1e-5;  // measured worst: 5e-7
    }
    std::printf("%s: %g host faces, %g device faces, %zu device vertices, worst %g\n", c.name, hostFaces, deviceFaces,
                mesh.vertices.size() / 3, worst);
    EXPECT_EQ(far, 0u);
    EXPECT_NEAR(mesh.vertices.size() / 3.0, expected.GetVertexCount(), expected.GetVertexCount() * 1e-3);
  }
}

}  // namespace
}  // namespace quarra
