/*
 * Checks the sizing rules for launches and the sample cube against numbers worked out by hand. The
 * inputs are plain sizes, boxes and hand-filled DeviceLimits fields rather than values queried
 * from a device. The tests share no state, so their order does not matter.
 */
#include "engine/reconstruction/gpu/LaunchRules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/reconstruction/gpu/SampleCube.h"

namespace quarra::gpupoisson {
namespace {

TEST(GpuPoissonLaunchRules, WorkGroupAndRadixGroupSizes) {
  struct Case {
    std::uint32_t units;
    std::size_t maxGroup;
    int expected;
  };
  // With ample group limits, 4 and 5 units expect 256 while 6 and 8 expect 128; {4, 64} shows the
  // device limit capping the result.
  for (const Case& c : {Case{8, 1024, 128}, Case{4, 64, 64}, Case{4, 1024, 256}, Case{6, 4096, 128}, Case{5, 4096, 256}}) {
    DeviceLimits device;
    device.computeUnits = c.units;
    device.maxWorkGroupSize = c.maxGroup;
    EXPECT_EQ(ChooseWorkGroupSize(device), c.expected) << c.units << " " << c.maxGroup;
  }
  DeviceLimits device;
  device.localMemory = 48 * 1024;
  EXPECT_EQ(ChooseRadixGroupSize(device, 256, 32), 256);
  device.localMemory = 16 * 1024;
  EXPECT_EQ(ChooseRadixGroupSize(device, 256, 32), 128);
  device.localMemory = 524288;  // the CPU runtime here: 512 KiB
  EXPECT_EQ(ChooseRadixGroupSize(device, 128, 32), 128);
}

TEST(GpuPoissonLaunchRules, MemoryThresholdIsDecimal) {
  DeviceLimits device;
  device.globalMemory = 4096000000ull;
  EXPECT_TRUE(GlobalMemorySuffices(device));
  // The threshold itself passes and one byte less fails, so the comparison is inclusive. 4 GiB
  // would be 4294967296.
  device.globalMemory = 4095999999ull;
  EXPECT_FALSE(GlobalMemorySuffices(device));
}

TEST(GpuPoissonLaunchRules, GlobalSizeRoundsUpExactly) {
  EXPECT_EQ(GlobalSize(0, 128), 0u);
  EXPECT_EQ(GlobalSize(1, 128), 128u);
  EXPECT_EQ(GlobalSize(128, 128), 128u);
  EXPECT_EQ(GlobalSize(129, 128), 256u);
  // 2^40 is no multiple of 96, so it takes the next one up; 32-bit arithmetic would lose the
  // value.
  EXPECT_EQ(GlobalSize(std::size_t(1) << 40, 96), ((std::size_t(1) << 40) / 96 + 1) * 96);
}

TEST(GpuPoissonLaunchRules, RadixLayouts) {
  struct Case {
    std::size_t n, groupSize, groups, width, padded;
  };
  // In each row padded is groups x groupSize x width: 10000 keys need 2 x 256 x 32 = 16384, and
  // 819201 need 11 x 256 x 320 = 901120.
  for (const Case& c : {Case{8192, 256, 1, 32, 8192}, Case{10000, 256, 2, 32, 16384}, Case{819200, 256, 10, 320, 819200},
                        Case{4096, 128, 1, 32, 4096}, Case{819201, 256, 11, 320, 901120}}) {
    const RadixLayout layout = ComputeRadixLayout(c.n, c.groupSize, 32);
    EXPECT_EQ(layout.groups, c.groups) << c.n;
    EXPECT_EQ(layout.tileWidth, c.width) << c.n;
    EXPECT_EQ(layout.padded, c.padded) << c.n;
    EXPECT_EQ(layout.keysPerItem, c.width) << c.n;
  }
  EXPECT_EQ(TransposeTile(32, 1 << 20, 256, 32), 32u);
  EXPECT_EQ(TransposeTile(32, 2048, 256, 32), 16u);  // 16 x 16 x 8 bytes fit
  EXPECT_EQ(TransposeTile(32, 1 << 20, 256 * 3, 48), 1u);
}

TEST(GpuPoissonSampleCube, DepthAxisAndCube) {
  struct Case {
    float bounds[6];
    float leaf;
    int depth, axis;
  };
  const Case cases[] = {
      {{0, 0, 0, 10, 10, 5}, 1.0f, 4, 0},    // 10 / 16 <= 1 < 10 / 8
      {{0, 0, 0, 5, 10, 10}, 1.0f, 4, 1},
      {{0, 0, 0, 5, 5, 10}, 1.0f, 4, 2},
      {{0, 0, 0, 0.5f, 0.2f, 0.1f}, 1.0f, 0, 0},  // extent below the leaf
      {{0, 0, 0, 8, 1, 1}, 1.0f, 3, 0},           // leaf = E / 2^3 exactly
      {{0, 0, 0, 8, 1, 1}, 0.5f, 4, 0},
  };
  for (const Case& c : cases) {
    const SampleCube cube = ComputeSampleCube(c.bounds, c.leaf);
    EXPECT_EQ(cube.maxDepth, c.depth) << c.bounds[3];
    EXPECT_EQ(cube.longestAxis, c.axis) << c.bounds[3];
    // The side is leaf x 2^depth, centred on the box: x from 0 to 10 at leaf 1 gives side 16, from
    // -3 to 13. The sums of opposite faces compare twice the centre.
    const float side = c.leaf * static_cast<float>(1 << c.depth);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(cube.boundary[2 * i + 1] - cube.boundary[2 * i], side) << i;
      EXPECT_FLOAT_EQ(cube.boundary[2 * i + 1] + cube.boundary[2 * i], c.bounds[i] + c.bounds[i + 3]) << i;
    }
  }
  // One position: no extent, the cube is one leaf around it.
  const float point[6] = {1, 2, 3, 1, 2, 3};
  const SampleCube single = ComputeSampleCube(point, 0.5f);
  EXPECT_EQ(single.maxDepth, 0);
  EXPECT_FLOAT_EQ(single.boundary[0], 0.75f);
  EXPECT_FLOAT_EQ(single.boundary[1], 1.25f);
}

}  // namespace
}  // namespace quarra::gpupoisson
