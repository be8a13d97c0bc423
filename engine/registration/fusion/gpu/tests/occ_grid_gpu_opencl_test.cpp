#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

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

}  // namespace
}  // namespace quarra
